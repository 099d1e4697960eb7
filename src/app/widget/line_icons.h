#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The small outline icons of the app's pages and dialogs, drawn at the size they are shown so they stay sharp
// at any scale. Each is drawn on a 24-unit grid with a 2-unit stroke.
namespace LineIcons {
enum class Shape {
    backArrow,
    share,
    openInNew,
    email,
    copy,
    check,
    close,
    playlist,
    playCircle,
    pauseCircle,
    replay10,
    forward10,
    errorCircle,
    history,
    folderOpen,
    trash,
    inbox,
    add,
    image,
    chatBubble,
    podcast,
    menu,
    subscriptions,
    search,
    searchOff,
    chevronRight,
    home,
    folder,
    chevronDown,
    chevronUp,
    // Files, by kind: a page with a folded corner and a mark of its kind.
    document,
    pdfFile,
    textFile,
    tableFile,
    slidesFile,
    audioFile,
    videoFile,
    zipFile,
    genericFile,
    visibility,
    visibilityOff,
    // A circle drawn all but its top right, ending in an arrow head: load again.
    refresh,
    // A triangle holding an exclamation mark: take care.
    warning,
    // A circle holding an "i": a note.
    info,
    // A closed padlock: a password.
    lock,
    // A circle holding a tick: done.
    checkCircle,
    // A circle holding a cross: called off.
    cancelCircle,
    // A clock face: waiting.
    clock,
    // An arrow down onto a tray: save to the device.
    download,
    // Two triangles meeting at a point inside two bars: wait.
    hourglass,
    // Two chain links: an address.
    link,
    // Three finder squares and a few modules.
    qrCode,
};

// A pixmap of size x size logical pixels at the given device pixel ratio.
QPixmap pixmap(Shape shape, int size, const QColor &color, qreal devicePixelRatio = 2.0);
QIcon icon(Shape shape, int size, const QColor &color);
} // namespace LineIcons
