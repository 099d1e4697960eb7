# qy_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...])
# One QtTest executable per area, registered with CTest. Widget tests run offscreen.
# An owner-only runtime folder, so Qt does not warn about a missing XDG_RUNTIME_DIR in every test.
set(QY_TEST_RUNTIME_DIR "${CMAKE_BINARY_DIR}/test-runtime")
file(MAKE_DIRECTORY "${QY_TEST_RUNTIME_DIR}")
file(CHMOD "${QY_TEST_RUNTIME_DIR}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Qt's test library as a dependency, without the absolute build and source paths that Qt6::Test
# defines for every file that uses it: those paths made each checkout compile the tests anew
# instead of taking them from the compiler cache. Our tests do not look up data files by them.
add_library(qy_qttest INTERFACE)
target_link_libraries(qy_qttest INTERFACE $<LINK_ONLY:Qt6::Test>)
target_include_directories(qy_qttest SYSTEM INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(qy_qttest INTERFACE QT_TESTLIB_LIB)

# The library headers every test parses (the whole QtCore module comes in with <QtTest>),
# precompiled once for the suite: parsing them took over half of each test's compile time. Only
# library headers: the compiler cache can hand back a stale precompiled header when one of our
# own headers inside it changes.
set(QY_TEST_PCH_HEADERS <QtTest> <QtWidgets/QWidget> <QtNetwork/QNetworkReply> <QCoroTask> <nlohmann/json.hpp>)

function(qy_add_test_pch)
    add_library(qy_test_pch STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_pch_anchor.cpp)
    target_link_libraries(qy_test_pch PRIVATE qy_test_support qy_qttest)
    target_precompile_headers(qy_test_pch PRIVATE ${QY_TEST_PCH_HEADERS})
    qy_target_warnings(qy_test_pch)
endfunction()

# The web engine refuses to start its sandbox as root (CI runs as root); only then is the sandbox turned off.
execute_process(COMMAND id -u OUTPUT_VARIABLE QY_BUILD_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QY_TEST_ROOT_ENVIRONMENT "")
if(QY_BUILD_UID STREQUAL "0")
    set(QY_TEST_ROOT_ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;")
endif()

function(qy_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE qy_test_support qy_qttest ${T_LIBS})
    qy_target_warnings(${T_NAME})
    target_precompile_headers(${T_NAME} REUSE_FROM qy_test_pch)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;XDG_RUNTIME_DIR=${QY_TEST_RUNTIME_DIR};${QY_TEST_ROOT_ENVIRONMENT}${T_ENVIRONMENT}")
endfunction()
