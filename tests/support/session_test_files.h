#pragma once
// Files for the session-file and export tests of the windows: a private temporary folder, whole
// file reads and writes, raw session files of any content, and a log with both tags.

#include "capture/capture_log.h"
#include "sessionfile/session_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace vexlor::test {

using Bytes = std::vector<std::uint8_t>;

// A folder of its own, removed with everything in it when the object goes. Readable and
// searchable by everyone, so that a test's unprivileged child can reach what lies in it.
class TempFolder {
public:
    TempFolder() {
#ifdef _WIN32
        // No mkdtemp: try numbered names until one is new (create_directory says whether it
        // made the folder).
        static int serial = 0;
        std::error_code error;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            path_ = std::filesystem::path(::testing::TempDir()) /
                    ("vexlor-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(serial++));
            if (std::filesystem::create_directory(path_, error)) {
                break;
            }
        }
        if (error || !std::filesystem::is_directory(path_)) {
            ADD_FAILURE() << "cannot make a temporary folder";
        }
#else
        std::string pattern = ::testing::TempDir() + "vexlor-files-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
#endif
        std::filesystem::permissions(path_, std::filesystem::perms::all);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const {
        return path_;
    }
    std::string file(const std::string &name) const {
        return (path_ / name).string();
    }
    // The names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void writeBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header's 1096 bytes followed by body, cut to the first cutTo bytes when cutTo >= 0.
inline Bytes sessionFileBytes(const SessionHeader &header, const Bytes &body,
                              long long cutTo = -1) {
    const SessionHeaderBytes head = encodeSessionHeader(header);
    Bytes file(head.begin(), head.end());
    file.insert(file.end(), body.begin(), body.end());
    if (cutTo >= 0 && static_cast<std::size_t>(cutTo) < file.size()) {
        file.resize(static_cast<std::size_t>(cutTo));
    }
    return file;
}

// entries entries: every third transmitted, the rest received, the data bytes running through
// all 256 values (control characters and bytes 128 to 255 included).
inline Bytes mixedLog(int entries) {
    Bytes log;
    log.reserve(static_cast<std::size_t>(entries) * 2);
    for (int i = 0; i < entries; ++i) {
        log.push_back(i % 3 == 2 ? LogOut : LogIn);
        log.push_back(static_cast<std::uint8_t>((i * 37 + 0x41) & 0xFF));
    }
    return log;
}

// The file of the documented worked example: COM3, "9600 Baud", decimal cells with the
// character column, and the log (LogIn, 0x41), (LogOut, 0x42): 1100 bytes.
inline Bytes workedExampleFileBytes() {
    Bytes bytes(1100, 0);
    const std::string magic = "Vexlor2000 Data File";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    bytes[20] = 0x1A;
    bytes[32] = 2; // PortIndex: COM3
    bytes[36] = 4; // BaudIndex: 9600 Baud
    bytes[60] = 4; // LogLength
    bytes[64] = 2; // CellFormat: decimal
    bytes[68] = 1; // ShowASCII
    bytes[1096] = 0x01;
    bytes[1097] = 0x41;
    bytes[1098] = 0x02;
    bytes[1099] = 0x42;
    return bytes;
}

} // namespace vexlor::test
