// The entry point of a program that holds several test files: "<program> <test name> [QtTest arguments]"
// runs the class of tests/<folder>/<test name>.cpp alone, as that test's own program would.
#include "test_env.h"

#include <cstdio>
#include <cstdlib>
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
    // A test that starts this program again as a child of its own (a writer to kill, a process with a
    // lowered file size limit) passes only its own arguments: the test's name comes down in the environment.
    constexpr const char *kInherited = "QY_TEST_NAME";
    auto test = argc >= 2 ? tests.find(argv[1]) : tests.end();
    int skipped = 1;
    if (test == tests.end()) {
        if (const char *inherited = std::getenv(kInherited)) {
            test = tests.find(inherited);
            skipped = 0;
        }
    }
    if (test == tests.end()) {
        std::fprintf(stderr, "usage: %s <test> [test arguments]\ntests in this program:\n", argc > 0 ? argv[0] : "");
        for (const auto &[name, run] : tests)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    ::setenv(kInherited, test->first.c_str(), 1);
    // The test sees its own arguments only, after the program's name.
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 1 + skipped, argv + argc);
    arguments.push_back(nullptr);
    int count = int(arguments.size()) - 1;
    return test->second(count, arguments.data());
}
