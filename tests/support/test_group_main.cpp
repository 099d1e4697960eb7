// The entry point of a program that holds several test files: "<program> <test name> [QtTest arguments]"
// runs the class of tests/<folder>/<test name>.cpp alone, as that test's own program would.
#include "test_env.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {
std::map<std::string, QyTestRunner> &registeredTests() {
    static std::map<std::string, QyTestRunner> tests;
    return tests;
}

std::string baseName(const char *path) {
    std::string name(path);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}
} // namespace

bool qyRegisterTest(const char *sourceFile, QyTestRunner run) {
    registeredTests().emplace(baseName(sourceFile), run);
    return true;
}

int main(int argc, char *argv[]) {
    const auto &tests = registeredTests();
    const auto test = argc >= 2 ? tests.find(argv[1]) : tests.end();
    if (test == tests.end()) {
        std::fprintf(stderr, "usage: %s <test> [test arguments]\ntests in this program:\n", argc > 0 ? argv[0] : "");
        for (const auto &[name, run] : tests)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The test sees its own arguments only, after the program's name.
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    int count = argc - 1;
    return test->second(count, arguments.data());
}
