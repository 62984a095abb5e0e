// One executable that carries its game: a copy of the runtime with the
// overlay header ("KVER", the pack's offset, the preview's size), an optional
// preview picture and the game's pack appended, and the runtime's "KV_RES"
// slot patched to where the appended data begin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 24-bit BMP file (any row padding, either row order) in the preview's
// form: 14 + 40 header bytes, then bottom-up rows of width x 3 bytes without
// padding. False with a reason when the file is not such a BMP.
bool ConvertPreviewBitmap(const std::vector<uint8_t>& bmp, std::vector<uint8_t>* out, std::string* error);
// The single file from the runtime's bytes, the pack and the preview (empty:
// none; a non-empty preview makes a screen saver). False with a reason when
// the runtime has no slot (or more than one) or the sizes do not fit.
bool BuildSingleFile(const std::vector<uint8_t>& runtime, const std::vector<uint8_t>& pack,
                     const std::vector<uint8_t>& preview, std::vector<uint8_t>* out, std::string* error);
// The same from files: the runtime, a game folder holding exactly one pack
// (".kpf") with the project files (a --loose build is refused), an optional
// 24-bit BMP; writes an executable file. leftOut receives what of the game
// folder the single file does not carry (LeftOutOfSingleFile).
bool WriteSingleFile(const std::string& runtimePath, const std::string& gameDir, const std::string& previewBmpPath,
                     const std::string& outputPath, std::string* error, std::vector<std::string>* leftOut = nullptr);
// The entries of a game folder besides its pack and the runtime's link
// "kavren", sorted: files by name, folders as "name/ (N files)" (folders
// without files are left out).
std::vector<std::string> LeftOutOfSingleFile(const std::string& gameDir, const std::string& packName);
// The warning that names them.
std::string LeftOutWarning(const std::vector<std::string>& leftOut);
