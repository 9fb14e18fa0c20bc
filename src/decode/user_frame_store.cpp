/*
 * Loads, looks up, edits and saves user-defined frame formats, leaving the text form to
 * parseUserFrameFile and formatUserFrame. No state is kept between calls. Changing one format
 * means reading the file, altering the list in memory and writing all of it back.
 */
#include "decode/user_frame_store.h"

#include "sessionfile/replace_file.h"

#include <fstream>

namespace vexlor {

std::string userFramesPath(const std::string &settingsFile) {
    if (settingsFile.empty())
        return {};
    // Either separator ends the folder: "/a/b/settings.ini" gives "/a/b/" plus the file name,
    // while a bare "settings.ini" gives the file name alone, relative to the working directory.
    const std::size_t slash = settingsFile.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string() : settingsFile.substr(0, slash + 1);
    return folder + kUserFramesFileName;
}

UserFramesRead readUserFrames(const std::string &path) {
    UserFramesRead read;
    if (path.empty())
        return read;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return read;
    // The file is a handful of lines typed by a user; a file far beyond that is not ours.
    constexpr std::streamsize kLargest = 1 << 20;
    std::string text(static_cast<std::size_t>(kLargest), '\0');
    in.read(text.data(), kLargest);
    // A file shorter than the buffer makes read() set the fail bit, yet gcount() still holds the
    // bytes delivered, so the stream state is not tested here.
    text.resize(static_cast<std::size_t>(in.gcount()));
    read.exists = true;
    read.file = parseUserFrameFile(text);
    return read;
}

// The result points into file, so it must not outlive it; among duplicate names the first wins.
const UserFrameFormat *findUserFrameFormat(const UserFrameFile &file, std::string_view name) {
    for (const UserFrameFormat &format : file.formats)
        if (format.name == name)
            return &format;
    return nullptr;
}

int writeUserFrames(const std::string &path, const std::vector<UserFrameFormat> &formats) {
    std::string text = "# Vexlor 2000 user-defined frames, one format per line\n";
    for (const UserFrameFormat &format : formats)
        text += formatUserFrame(format) + '\n';
    return writeWholeFile(path, [&](const PieceWriter &write) { return write(text); }).errorCode;
}

void putUserFrameFormat(std::vector<UserFrameFormat> &formats, UserFrameFormat format) {
    for (UserFrameFormat &existing : formats) {
        if (existing.name == format.name) {
            // Replacing in place keeps the format's position in the list, and so its line in the
            // saved file.
            existing = std::move(format);
            return;
        }
    }
    formats.push_back(std::move(format));
}

} // namespace vexlor
