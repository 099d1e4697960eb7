#pragma once

#include <string>

// Route codes as the client scans them: Base64 of AES-128-CBC (PKCS#7) over {"f":"o","tavro":base}, the key
// and the IV being the MD5 digests of two pass phrases. Qt-free, like the rest of the sample server.

// The code's text for an API base. Throws std::runtime_error when the cipher fails.
std::string makeRouteCodeText(const std::string &apiBase, const std::string &keyPhrase, const std::string &ivPhrase);

// A PNG of a QR code holding the text: dark modules in dark, light ones in light (0xRRGGBB each), a quiet
// zone of four modules, each module `scale` pixels wide.
std::string makeQrPng(const std::string &text, int scale = 8, unsigned dark = 0x000000, unsigned light = 0xFFFFFF);

// Writes the route code for the API base, with the build's pass phrases, into a PNG in the folder; gives
// the file's path, or an empty text when it cannot be written.
std::string writeRouteCodePng(const std::string &folder, const std::string &apiBase);
