// Where and how a record file (--results, --history) is written. A path that
// names a regular file, or nothing yet, is replaced whole: the text goes to a
// temporary file in the same folder that is then renamed to the name, so a
// failed write never leaves half a file under it. A symbolic link is
// followed, and its final target replaced so in the target's own folder. A
// path that names anything else that takes writes (a device such as
// /dev/null, a FIFO, a socket) is written in place: renaming over it would
// put a regular file where the device or FIFO was. The file's identity,
// not its spelling, tells whether two record paths are the same file.
#pragma once

#include <string>
#include <string_view>

enum class RecordWay {
    replace,  // a temporary file in the target's folder, renamed to the target
    inPlace,  // the file itself, opened for writing (a socket: connected to)
};

struct RecordTarget {
    RecordWay way = RecordWay::replace;
    std::string file;   // what is written: the path, or the final target of its links
    std::string error;  // why nothing can be written there; "" when something can
};

// How path would be written now. A path that is a folder, whose folder does
// not exist, or that cannot be looked up, gives an error.
RecordTarget findRecordTarget(const std::string& path);

// Whether a file can be written at path (see findRecordTarget); for the
// replace way, whether its folder takes a new file, tried without leaving
// one. Returns "" or one line for the user that names option, the path and
// what is allowed.
std::string checkRecordPath(std::string_view option, const std::string& path);

// The line for the user when the record file of option at path cannot be
// written, and why: names option, the path, why and what is allowed.
std::string recordPathError(std::string_view option, const std::string& path,
                            const std::string& why);

// Whether a and b are the same file: the same device and inode when both
// exist, else the same name in the same folder, each with its links and its
// folder's links resolved.
bool sameFile(const std::string& a, const std::string& b);

// Writes text to path the way findRecordTarget gives. Returns "" or what
// failed (a full device included); on failure a replaced file is left as it
// was and its temporary file removed.
std::string writeRecordFile(const std::string& path, const std::string& text);

// Tells the user on standard error that the record file of option at path
// could not be written, and why: one line naming the file.
void reportRecordWriteFailure(std::string_view option, const std::string& path,
                              const std::string& error);

// Removes the temporary files beside path (".NAME.XXXXXX", regular files of
// this user) that an earlier process writing path left when it was killed
// mid-write, telling the user of each on standard error. Returns how many.
int removeLeftTemporaryFiles(const std::string& path);

// Writes text to a temporary file next to path and renames it to path.
// Returns "" or what failed; on failure path is left as it was and the
// temporary file removed.
std::string writeFileAtomically(const std::string& path, const std::string& text);

// A record file written in pieces while the run goes: prepared before the
// run (so that a path that cannot be written stops the job before it
// starts), begun with its first text when the run starts, appended to, and
// ended. For the replace way, the first text goes to a temporary file that
// begin renames to the target; the pieces after it are appended to the
// renamed file, so that a reader sees the file grow and a job killed part
// way leaves every piece written so far. Each piece is written with one call
// of write where the file takes it, so a piece of whole lines never leaves
// half a line.
class RecordStream {
public:
    RecordStream() = default;
    RecordStream(RecordStream&& other) noexcept;
    RecordStream& operator=(RecordStream&& other) noexcept;
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    // Closes the file; a temporary file never begun is removed.
    ~RecordStream();

    // Opens the target of path (the temporary file for the replace way).
    // Returns "" or what failed.
    std::string prepare(const std::string& path);
    // Writes firstText and puts the file under its name.
    std::string begin(std::string_view firstText);
    std::string append(std::string_view text);
    // Ends the file: synchronised to the disk for the replace way, closed.
    std::string end();

    bool isOpen() const { return fd_ >= 0; }

private:
    void close();

    int fd_ = -1;
    RecordWay way_ = RecordWay::replace;
    std::string target_;
    std::string temporary_;  // the replace way's file until begin renames it
};
