/*
 * Keeps text in UTF-8 for callers while Windows is addressed through its wide calls, and turns
 * console events or signals into an atomic stop flag. Arguments come from the wide command line
 * and console output goes through the wide API; elsewhere the bytes pass unchanged. The stop
 * handlers reach the caller's flags through file-level pointers set by onStopRequest(), so those
 * flags must outlive the handlers.
 */
#include "Console.h"

#include <chrono>
#include <csignal>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <io.h>
#endif

namespace console {

#ifdef _WIN32
namespace {
// The first call measures and the second fills; a failed conversion gives an empty string. With
// length -1 the terminating null is counted too, so a five-letter ASCII argument yields six bytes.
std::string toUtf8(const wchar_t* text, int length)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring toWide(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::atomic<bool>* g_stop = nullptr;
std::atomic<bool>* g_finished = nullptr;

BOOL WINAPI ctrlHandler(DWORD event)
{
    if (!g_stop)
        return FALSE;
    g_stop->store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends as soon as this returns (or after about 5 s).
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
        // Windows runs this handler on a thread of its own, so sleeping here leaves the main
        // thread free to finish and set the flag.
        while (g_finished && !g_finished->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return TRUE;
}
} // namespace
#else
namespace {
std::atomic<bool>* g_stop = nullptr;
void onSignal(int)
{
    if (g_stop)
        g_stop->store(true);
}
} // namespace
#endif

std::vector<std::string> arguments(int argc, char** argv)
{
    std::vector<std::string> out;
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        // Going through c_str() drops the terminating null that length -1 put inside the string.
        for (int i = 0; i < count; ++i)
            out.push_back(toUtf8(wide[i], -1).c_str());
        LocalFree(wide);
        return out;
    }
#endif
    for (int i = 0; i < argc; ++i)
        out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}

bool attachParentConsole()
{
#ifdef _WIN32
    if (GetConsoleWindow())
        return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    // Streams already redirected to a file or pipe stay as they are.
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
        std::freopen("CONOUT$", "w", stdout);
    if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0)
        std::freopen("CONOUT$", "w", stderr);
    return true;
#else
    return true;
#endif
}

void write(std::FILE* stream, const std::string& utf8)
{
#ifdef _WIN32
    const int fd = _fileno(stream);
    const HANDLE handle = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    // GetConsoleMode fails for files and pipes, which therefore fall through to the plain byte
    // write.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // Text still buffered in the stream has to come out before the direct console write, or
        // the order would change.
        std::fflush(stream);
        const std::wstring wide = toWide(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

void onStopRequest(std::atomic<bool>* stopRequested, std::atomic<bool>* finished)
{
    g_stop = stopRequested;
#ifdef _WIN32
    g_finished = finished;
    SetConsoleCtrlHandler(ctrlHandler, TRUE);
#else
    (void)finished;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#endif
}

} // namespace console
