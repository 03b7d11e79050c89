#pragma once

// A folder of replacement netlists for the voice board, removed again when the test ends.

#include "tr808/board/NetlistTexts.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace tr808::test
{
class ReplacementFolder
{
public:
    ReplacementFolder()
        : path (std::filesystem::temp_directory_path()
                / ("tr808-netlists-" + std::to_string (::getpid()) + "-" + std::to_string (++made)))
    {
        std::filesystem::create_directories (path);
        tr808::board::setReplacementFolder (path.string());
    }
    ~ReplacementFolder()
    {
        tr808::board::setReplacementFolder (std::nullopt);
        std::filesystem::remove_all (path);
    }
    void write (const std::string& key, const std::string& text) { std::ofstream (path / (key + ".cir")) << text; }
    std::filesystem::path path;

private:
    static inline int made = 0; // texts are cached per folder, so every folder is new
};
} // namespace tr808::test
