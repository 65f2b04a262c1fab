// The files of the terminal screen page (tools/emulator/web/), compiled into the emulator so that
// the page needs nothing but the emulator itself. The table is generated at build time.
#pragma once

#include <cstddef>
#include <string>

namespace tavenor::emulator {

struct WebAsset {
  const char* path;  // "/" for index.html, "/NAME" for the others
  const char* contentType;
  const char* body;
};

extern const WebAsset WebAssets[];
extern const size_t WebAssetCount;

// The asset served at `path`, or nullptr.
inline const WebAsset* findWebAsset(const std::string& path) {
  for (size_t i = 0; i < WebAssetCount; ++i) {
    if (path == WebAssets[i].path) return &WebAssets[i];
  }
  return nullptr;
}

}  // namespace tavenor::emulator
