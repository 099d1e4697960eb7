# Batched ("unity") compilation: the sources of a target are compiled a batch at a time, so the Qt, QCoro
# and JSON headers every file includes are parsed once per batch instead of once per file (most of a file's
# compile time). Files of a batch see each other's file-local names: check_unity_names.py refuses two
# sources of one target that declare the same file-local name, before any of them is compiled.
#
# -DQY_UNITY_BUILD=OFF compiles file by file (quicker after touching one file while working on it).
option(QY_UNITY_BUILD "Compile each target's sources in batches" ON)
set(QY_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch of a batched build")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(qy_enable_unity target)
    get_target_property(folder ${target} SOURCE_DIR)
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_names.txt")
    # The target's own source files (generated ones aside), as the target lists them: absolute or relative
    # to the folder that defined the target.
    set(sources "$<FILTER:$<FILTER:$<TARGET_PROPERTY:${target},SOURCES>,INCLUDE,\\.(cpp|h)$>,EXCLUDE,_autogen/|/qrc_|${CMAKE_BINARY_DIR}>")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/cmake/check_unity_names.py" "${stamp}" "${sources}"
        DEPENDS "${CMAKE_SOURCE_DIR}/cmake/check_unity_names.py" "${sources}"
        WORKING_DIRECTORY "${folder}"
        COMMAND_EXPAND_LISTS
        COMMENT "Checking that the sources of ${target} can be compiled in batches"
        VERBATIM)
    add_custom_target(${target}_unity_names DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_unity_names)
    if(QY_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QY_UNITY_BATCH_SIZE})
        # In a batch every source is an included file, so GCC takes a coroutine frame or a class that holds
        # a type of the anonymous namespace for a header's, which it warns about; the batch is one file.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
