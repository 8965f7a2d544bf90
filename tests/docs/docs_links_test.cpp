// The README's and docs/*.md's relative links: each names a file of the
// source tree and, after '#', a heading of that file by the anchor a
// Markdown renderer gives it (GitHub's: lower case, punctuation dropped,
// spaces as hyphens, a repeated heading numbered -1, -2, ...). Links to
// other sites are not followed. Code (fenced or indented) holds no links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> proseLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    bool fenced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced || line.rfind("    ", 0) == 0 || line.rfind("\t", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// A heading's anchor as GitHub makes it.
std::string anchorOf(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
            anchor += static_cast<char>(std::tolower(u));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

// The heading's text of a Markdown heading line ("## Text"), or "" for
// any other line.
std::string headingText(const std::string& line) {
    std::size_t level = 0;
    while (level < line.size() && line[level] == '#') ++level;
    if (level == 0 || level > 6 || level >= line.size() || line[level] != ' ') return "";
    std::string text = line.substr(level + 1);
    while (!text.empty() && (text.back() == '#' || text.back() == ' ')) text.pop_back();
    return text;
}

std::set<std::string> anchorsOf(const fs::path& file) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    for (const std::string& line : proseLines(file)) {
        const std::string text = headingText(line);
        if (text.empty()) continue;
        const std::string base = anchorOf(text);
        const int count = seen[base]++;
        anchors.insert(count == 0 ? base : base + "-" + std::to_string(count));
    }
    return anchors;
}

// The line without its inline code spans, which hold no links.
std::string withoutInlineCode(const std::string& line) {
    std::string prose;
    bool inCode = false;
    for (const char c : line) {
        if (c == '`') {
            inCode = !inCode;
        } else if (!inCode) {
            prose += c;
        }
    }
    return prose;
}

// The targets of the line's links and images: what stands in "](target)",
// up to a space (a title may follow) or the closing parenthesis.
std::vector<std::string> linkTargets(const std::string& line) {
    std::vector<std::string> targets;
    const std::string prose = withoutInlineCode(line);
    for (auto at = prose.find("]("); at != std::string::npos; at = prose.find("](", at + 2)) {
        const auto start = at + 2;
        const auto end = prose.find_first_of(" )", start);
        if (end == std::string::npos) continue;
        targets.push_back(prose.substr(start, end - start));
    }
    return targets;
}

// Whether the target names another site: a scheme ("https:", "mailto:").
bool isOtherSite(const std::string& target) {
    const auto colon = target.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!std::isalpha(static_cast<unsigned char>(target[i]))) return false;
    }
    return true;
}

// Every relative link of the file that does not resolve, as "target".
std::vector<std::string> brokenLinks(const fs::path& file) {
    std::vector<std::string> broken;
    for (const std::string& line : proseLines(file)) {
        for (const std::string& target : linkTargets(line)) {
            if (isOtherSite(target)) continue;
            const auto hash = target.find('#');
            const std::string path = target.substr(0, hash);
            const fs::path resolved = path.empty() ? file : file.parent_path() / path;
            if (!fs::exists(resolved)) {
                broken.push_back(target);
                continue;
            }
            if (hash == std::string::npos) continue;
            const std::string anchor = target.substr(hash + 1);
            if (!fs::is_regular_file(resolved) || !anchorsOf(resolved).contains(anchor)) {
                broken.push_back(target);
            }
        }
    }
    return broken;
}

TEST(DocsLinks, EveryRelativeLinkOfTheReadmeAndTheDocsResolves) {
    std::vector<fs::path> pages = {fs::path(SOURCE_DIR) / "README.md"};
    for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "docs")) {
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    ASSERT_GT(pages.size(), 5u);
    for (const fs::path& page : pages) {
        EXPECT_THAT(brokenLinks(page), testing::IsEmpty()) << page;
    }
}

// The check itself: a page of good and bad links, and the bad ones it finds.
TEST(DocsLinks, FindsAMissingFileAMissingAnchorAndSkipsCode) {
    const fs::path folder = fs::temp_directory_path() / "docs-links-test";
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "other.md") << "# Other page\n\n## Its `code` part, and more\n"
                                                  "## Twice\n## Twice\n";
    std::ofstream(folder / "page.md")
        << "# Page\n\n## A heading\n\n"
           "[ok](sub/other.md) [ok](sub/other.md#other-page) [ok](#a-heading)\n"
           "[ok](sub/other.md#its-code-part-and-more) [ok](sub/other.md#twice-1)\n"
           "[ok](https://example.org/missing.md) ![ok](sub)\n"
           "[bad](missing.md) [bad](sub/other.md#no-such-heading) [bad](#page-heading)\n"
           "[bad](sub/other.md#twice-2)\n"
           "`[code](missing-in-code.md)`\n\n"
           "    [indented](missing-indented.md)\n"
           "```\n[fenced](missing-fenced.md)\n```\n";
    EXPECT_THAT(brokenLinks(folder / "page.md"),
                testing::ElementsAre("missing.md", "sub/other.md#no-such-heading", "#page-heading",
                                     "sub/other.md#twice-2"));
    fs::remove_all(folder);
}

}  // namespace
