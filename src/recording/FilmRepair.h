#pragma once
// Films that a crash left unfinished. The MP4 writer puts the film's index
// (the 'moov' box) at the end of the file when the film is closed; a viewer
// killed while recording leaves the pictures (the 'mdat' box) without it,
// and no player can read them. The encoder in use gives no say over the
// container (it takes no options for fragmented output), so instead the
// pictures are kept as they are and the index is rebuilt afterwards: the
// MPEG-4 Visual pictures carry start codes, so each one can be found again.
//
// Plain C++ on std::filesystem paths, so it runs wherever the viewer does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace filmrepair {

enum class State {
    Finished,     // has its index
    Unfinished,   // pictures without an index: repair() can mend it
    NotAFilm,     // no MP4 file (or nothing in it)
    Unreadable,
};
State inspect(const std::filesystem::path& path);

// The sample description ('stsd' box, with its header) of a finished MP4
// film; empty when there is none. The repair takes it from a one-picture
// film that the same encoder makes with the same size and rate, since the
// unfinished film lost its copy with the index.
std::vector<unsigned char> sampleDescription(const std::filesystem::path& finishedFilm);

struct Result {
    bool ok = false;
    std::int64_t frames = 0;      // pictures kept
    std::int64_t droppedBytes = 0;  // a last picture cut off by the crash
    std::string error;
};

// Mends an unfinished film in place: cuts off a last picture the crash cut
// short, then writes the index for `width` x `height` pictures at `fps`.
// The pictures themselves are not touched or copied.
Result repair(const std::filesystem::path& path, const std::vector<unsigned char>& stsd, int width, int height,
              double fps);

// Pictures in a finished film, by its index; -1 when it has none.
std::int64_t pictureCount(const std::filesystem::path& finishedFilm);

// Makes `out` a film of the pictures of the finished film `head` followed by
// those of the finished film `tail`, both from the same encoder with the same
// size and rate (`width` x `height` at `fps`): the pictures are copied as
// they are and one index is written for all of them. `head` and `tail` are
// left as they were.
Result join(const std::filesystem::path& head, const std::filesystem::path& tail, const std::filesystem::path& out,
            int width, int height, double fps);

} // namespace filmrepair
