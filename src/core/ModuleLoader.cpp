#include "ModuleLoader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace modules {

void* load(const std::filesystem::path& file, std::string* error)
{
#if defined(_WIN32)
    // LoadLibraryW searches the program's folder, not the module's, for the
    // module's own dependencies; LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR adds the
    // module's folder and needs an absolute path.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    if (ec)
        full = file;
    full.make_preferred();
    HMODULE library = LoadLibraryExW(full.c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library && error)
        *error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
#else
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char* reason = dlerror();
        *error = reason ? reason : "cannot load";
    }
    return library;
#endif
}

void* symbol(void* module, const char* name)
{
    if (!module)
        return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

} // namespace modules
