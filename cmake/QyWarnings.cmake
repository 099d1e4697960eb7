# Warnings for our own targets only; third-party headers come in as system includes.
function(qy_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# Qt headers precompiled once per target kind; our own headers are not in here.
set(QY_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QVariant>
    <QtCore/QDateTime> <QtCore/QTimer> <QtWidgets/QWidget>)
