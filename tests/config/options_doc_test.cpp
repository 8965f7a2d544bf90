// docs/options.md is made from the options' rows, as --help is: a row
// changed without the page made again fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "archipel/config/options.h"

namespace {

TEST(OptionsDoc, PageIsTheOneTheRowsMake) {
    std::ifstream in(ARCHIPEL_OPTIONS_PAGE);
    ASSERT_TRUE(in) << ARCHIPEL_OPTIONS_PAGE;
    std::stringstream page;
    page << in.rdbuf();
    EXPECT_EQ(page.str(), optionsPage()) << ARCHIPEL_OPTIONS_PAGE
                                         << " differs from the options' rows: make it again with "
                                            "build/archipel/config/options_doc > docs/options.md";
}

// Every option --help lists has its line in the page, in the same order.
TEST(OptionsDoc, ListsEveryOptionOfHelpInItsOrder) {
    const char* argv[] = {"archipel", "--help"};
    const OptionsOutcome help = parseArchipelOptions(2, argv, "");
    const std::string page = optionsPage();
    std::istringstream lines(help.text);
    std::string line;
    std::size_t at = 0;
    int options = 0;
    while (std::getline(lines, line)) {
        const auto start = line.find("--");
        if (line.rfind("  -", 0) != 0 || start == std::string::npos) continue;
        const std::string name = line.substr(start, line.find_first_of(" =", start) - start);
        const auto found = page.find("| `" + name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
        ++options;
    }
    EXPECT_GT(options, 20);
}

}  // namespace
