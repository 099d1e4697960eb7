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

# The web engine refuses to start its sandbox as root (CI runs as root); only then is the sandbox turned off.
execute_process(COMMAND id -u OUTPUT_VARIABLE QY_BUILD_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QY_TEST_ROOT_ENVIRONMENT "")
if(QY_BUILD_UID STREQUAL "0")
    set(QY_TEST_ROOT_ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;")
endif()

# Tests that start with QY_TEST_MAIN are built into one program per folder of tests/ (qy_tests_<folder>):
# a program per test file cost a link, a moc pass and a load of the program's libraries each. Each test
# still runs in a process of its own: CTest starts the folder's program with the test's name, and the
# program runs only that test class. Tests with a main of their own stay programs of their own.
#
# After qy_add_test(NAME n ...), ${n_TARGET} is the target that holds the test (for further target_*
# calls) and ${n_COMMAND} the command line that runs it.
# Test programs are compiled with lighter optimisation than the code they test: their own code is glue whose
# speed matters little, and -O1 compiles it in three quarters of the time.
function(qy_test_optimisation target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

function(qy_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    list(GET T_SOURCES 0 main_source)
    get_filename_component(key "${main_source}" NAME_WE)
    file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/${main_source}" registered REGEX "^QY_TEST_MAIN\\(")
    if(registered)
        if(main_source MATCHES "^([^/]+)/")
            set(folder ${CMAKE_MATCH_1})
        else()
            set(folder app)
        endif()
        set(target qy_tests_${folder})
        if(NOT TARGET ${target})
            add_executable(${target} ${CMAKE_SOURCE_DIR}/tests/support/test_group_main.cpp)
            target_link_libraries(${target} PRIVATE qy_test_support qy_qttest)
            target_compile_definitions(${target} PRIVATE QY_TEST_GROUP)
            target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/sample_server)
            qy_target_warnings(${target})
            qy_test_optimisation(${target})
            qy_enable_unity(${target})
        endif()
        # A fixture file that several tests of the folder list is compiled once.
        get_target_property(present ${target} SOURCES)
        foreach(source ${T_SOURCES})
            if(NOT source IN_LIST present)
                target_sources(${target} PRIVATE ${source})
            endif()
        endforeach()
        if(T_LIBS)
            target_link_libraries(${target} PRIVATE ${T_LIBS})
        endif()
        set(arguments ${key})
    else()
        set(target ${T_NAME})
        add_executable(${target} ${T_SOURCES})
        target_link_libraries(${target} PRIVATE qy_test_support qy_qttest ${T_LIBS})
        qy_target_warnings(${target})
        qy_test_optimisation(${target})
        set(arguments)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${target} ${arguments})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;XDG_RUNTIME_DIR=${QY_TEST_RUNTIME_DIR};${QY_TEST_ROOT_ENVIRONMENT}${T_ENVIRONMENT}")
    set(${T_NAME}_TARGET ${target} PARENT_SCOPE)
    set(${T_NAME}_COMMAND $<TARGET_FILE:${target}> ${arguments} PARENT_SCOPE)
endfunction()
