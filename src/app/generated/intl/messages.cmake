# Turns the message catalogue (messages.tsv) into what the build uses, at configure time:
#   <include_dir>/generated/message_keys.inc       the key enumeration and each key's name and built-in text
#   <include_dir>/generated/l10n_accessors.inc      the accessor declarations of S
#   <include_dir>/generated/l10n_accessors_impl.inc their definitions
#   <include_dir>/generated/l10n_accessor_table.inc each accessor by its key
#   <ts_dir>/messages_zh.ts, <ts_dir>/messages_en.ts the two tables, context "S", the key as disambiguation
# One source for all five keeps the accessors, their built-in texts and the tables from drifting apart.
# Files are rewritten only when their content changes, so an unrelated reconfigure rebuilds nothing.

function(_qy_messages_write path content)
    set(tmp "${path}.tmp")
    file(WRITE "${tmp}" "${content}")
    file(COPY_FILE "${tmp}" "${path}" ONLY_IF_DIFFERENT)
    file(REMOVE "${tmp}")
endfunction()

function(_qy_messages_xml out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_qy_messages_ts_entry out source translation key)
    _qy_messages_xml(source "${source}")
    _qy_messages_xml(translation "${translation}")
    set(${out} "    <message>\n        <source>${source}</source>\n        <comment>${key}</comment>\n        <translation>${translation}</translation>\n    </message>\n" PARENT_SCOPE)
endfunction()

function(qy_generate_messages tsv include_dir ts_dir)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tsv}")
    file(STRINGS "${tsv}" lines ENCODING UTF-8)

    set(keys)
    set(enum_lines "")
    set(table_lines "")
    set(declarations "")
    set(definitions "")
    set(accessor_table "")
    set(zh_entries "")
    set(en_entries "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        # Quotes, backslashes and semicolons never occur in a text: they would need escaping in C++ or CMake.
        if(NOT line MATCHES "^([A-Za-z][A-Za-z0-9_]*)\t(-|\"[^\"\;]*\")\t\"([^\"\;]*)\"$")
            message(FATAL_ERROR "${tsv}: unreadable line: ${line}")
        endif()
        set(key "${CMAKE_MATCH_1}")
        set(zh "${CMAKE_MATCH_2}")
        set(en "${CMAKE_MATCH_3}")
        if(key IN_LIST keys)
            message(FATAL_ERROR "${tsv}: key ${key} appears twice")
        endif()
        list(APPEND keys "${key}")

        string(APPEND enum_lines "    ${key},\n")
        string(APPEND table_lines "    {\"${key}\", \"${en}\"},\n")
        string(APPEND declarations "    QString ${key}() const;\n")
        string(APPEND accessor_table "    {\"${key}\", &S::${key}},\n")
        string(APPEND definitions
            "QString S::${key}() const { return messageOr(MessageKey::${key}, QStringLiteral(\"${en}\")); }\n")

        _qy_messages_ts_entry(entry "${en}" "${en}" "${key}")
        string(APPEND en_entries "${entry}")
        if(NOT zh STREQUAL "-")
            string(REGEX REPLACE "^\"(.*)\"$" "\\1" zh "${zh}")
            _qy_messages_ts_entry(entry "${en}" "${zh}" "${key}")
            string(APPEND zh_entries "${entry}")
        endif()
    endforeach()
    list(LENGTH keys count)

    get_filename_component(source_name "${tsv}" NAME)
    set(banner "// Generated from ${source_name}; edit that file instead.\n")
    string(CONCAT keys_content
        "${banner}enum class MessageKey : int {\n${enum_lines}};\n\ninline constexpr int kMessageKeyCount = ${count};\n\n"
        "struct MessageKeyInfo {\n    const char *name;\n    const char *builtIn;\n};\n\n"
        "inline constexpr MessageKeyInfo kMessageKeys[kMessageKeyCount] = {\n${table_lines}};\n")
    _qy_messages_write("${include_dir}/generated/message_keys.inc" "${keys_content}")
    _qy_messages_write("${include_dir}/generated/l10n_accessors.inc" "${banner}${declarations}")
    _qy_messages_write("${include_dir}/generated/l10n_accessors_impl.inc" "${banner}${definitions}")
    _qy_messages_write("${include_dir}/generated/l10n_accessor_table.inc" "${banner}${accessor_table}")

    set(ts_head "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n")
    _qy_messages_write("${ts_dir}/messages_zh.ts"
        "${ts_head}<TS version=\"2.1\" language=\"zh\" sourcelanguage=\"en\">\n<context>\n    <name>S</name>\n${zh_entries}</context>\n</TS>\n")
    _qy_messages_write("${ts_dir}/messages_en.ts"
        "${ts_head}<TS version=\"2.1\" language=\"en\" sourcelanguage=\"en\">\n<context>\n    <name>S</name>\n${en_entries}</context>\n</TS>\n")
endfunction()
