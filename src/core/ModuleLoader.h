#pragma once
// Loads a shared module by its full path and finds its symbols: dlopen here,
// LoadLibraryExW on Windows. Free of Qt, so the Windows build tests it.
#include <filesystem>
#include <string>

namespace modules {

// The module, never unloaded; null on failure with the reason in *error.
// On Windows the module's own folder is searched for the libraries it
// depends on (OpenCV's beside the encoder module), then the system's.
void* load(const std::filesystem::path& file, std::string* error);
void* symbol(void* module, const char* name);

} // namespace modules
