// Prints docs/options.md, made from the options' rows:
//   build/archipel/config/options_doc > docs/options.md
#include <cstdio>

#include "archipel/config/options.h"

int main() {
    const std::string page = optionsPage();
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 0;
}
