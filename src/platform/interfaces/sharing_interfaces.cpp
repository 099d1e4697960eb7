// The vtable homes of the clipboard, share-sheet and URL-launcher interfaces (see interfaces.cpp).
#include "clipboard.h"
#include "share_sheet.h"
#include "url_launcher.h"

IClipboard::~IClipboard() = default;
IShareSheet::~IShareSheet() = default;
IUrlLauncher::~IUrlLauncher() = default;
