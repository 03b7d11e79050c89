#pragma once

// What a file chooser asks for: the same for the desktop's dialog (FileChoice) and the shell's own
// (FolderBrowser).
enum class FileChoiceMode
{
    openFile,
    openFolder,
    openFileOrFolder,
    save // warns before overwriting
};
