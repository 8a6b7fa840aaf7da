#pragma once
// Assimp's file access, ours in both directions.
//
// Reading: a scene file may name other files (an OBJ's material library, a glTF's buffers and
// images). They are opened only when they are regular files inside the folder of the file the
// user named (or below it), wherever their path or a symlink points; FIFOs and devices are never
// opened, so a reference cannot hang the import or read what the user did not name.
//
// Writing: Assimp's writers ignore failed writes. Every stream of ours keeps the first error,
// flushes and syncs on close and compares the file's size with the bytes written, so a full disk
// becomes an error that names the file and the cause instead of a truncated file.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

class ConfinedReadIO : public Assimp::IOSystem {
public:
    // mainFile is the file the user named; everything else must lie in its folder.
    explicit ConfinedReadIO(const std::string& mainFile);
    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;
    // The references that were refused, with the reason ("'x.mtl' is outside the folder of ...").
    const std::vector<std::string>& refused() const { return refused_; }

private:
    // An open descriptor of the file when it may be read, else -1 and why.
    int openAllowed(const std::string& file, std::string& why) const;
    std::string root_;         // the main file's folder, resolved
    dev_t mainDev_ = 0;
    ino_t mainIno_ = 0;
    mutable std::vector<std::string> refused_;
};

class CheckedWriteIO;

// A file being written. Write errors are kept, not returned to a writer that would ignore them.
// Assimp's writers delete their streams themselves rather than closing them through the IOSystem:
// the destructor closes and checks, and reports to the IOSystem that opened the stream.
class CheckedWriteStream : public Assimp::IOStream {
public:
    // Opens (creates or truncates) the file; ok() is false with error() set when that failed.
    explicit CheckedWriteStream(const std::string& path, CheckedWriteIO* owner = nullptr);
    ~CheckedWriteStream() override;
    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t size, size_t count) override;
    aiReturn Seek(size_t offset, aiOrigin origin) override;
    size_t Tell() const override { return static_cast<size_t>(pos_); }
    size_t FileSize() const override { return static_cast<size_t>(end_); }
    void Flush() override;
    // Flushes, syncs and closes, then checks the size on disk. False when anything failed.
    bool close();
    bool ok() const { return error_.empty(); }
    // "cannot write 'F': No space left on device"
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void fail(const char* what, int err);
    bool writeOut(const char* data, size_t n);
    std::string path_, error_;
    CheckedWriteIO* owner_;
    int fd_ = -1;
    std::vector<char> buffer_;
    off_t pos_ = 0, end_ = 0, flushedAt_ = 0;
};

// Every file an export writes goes through here; after the export, check() throws the first
// failure (AppError), and files() lists what was written.
class CheckedWriteIO : public Assimp::IOSystem {
public:
    ~CheckedWriteIO() override;
    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode = "wb") override;
    void Close(Assimp::IOStream* stream) override;
    // Throws AppError naming the first file that failed; also when a stream was never closed.
    void check();
    const std::vector<std::string>& files() const { return written_; }

private:
    friend class CheckedWriteStream;
    void finished(CheckedWriteStream* s);
    std::vector<CheckedWriteStream*> open_;
    std::vector<std::string> written_;
    std::string firstError_;
};

// Writes bytes to a file through a checked stream; throws AppError on any failure.
void writeFileChecked(const std::string& path, const void* data, size_t size);
