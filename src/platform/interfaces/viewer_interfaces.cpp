// Out-of-line destructors: one home for each interface's vtable and type information.
#include "photo_gallery.h"
#include "web_view.h"

IWebViewController::~IWebViewController() = default;
IWebView::~IWebView() = default;
IPhotoGallery::~IPhotoGallery() = default;
