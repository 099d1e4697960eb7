// Out-of-line destructors: one home for each interface's vtable and type information.
#include "camera_scanner.h"
#include "image_picker.h"

IImagePicker::~IImagePicker() = default;
ICameraScanner::~ICameraScanner() = default;
ICodeScannerController::~ICodeScannerController() = default;
