/*
 * Gives Assimp streams that read only the main file and what lies in its folder, and streams that
 * write while remembering their first error. For reading, openAllowed vets a path and yields a
 * descriptor, which Open wraps in a stdio stream; Exists runs the same vetting. For writing, bytes
 * gather in a buffer, go to disk at a tracked offset, and each stream reports to its
 * CheckedWriteIO when it is destroyed. Call check() only after the export is over, since it
 * deletes the streams still open.
 */
#include "confined_io.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include "app_error.h"

namespace fs = std::filesystem;

namespace {

// A referenced file opened for reading, buffered by stdio.
class ReadStream : public Assimp::IOStream {
public:
    explicit ReadStream(FILE* f) : f_(f) {}
    ~ReadStream() override { std::fclose(f_); }
    size_t Read(void* buffer, size_t size, size_t count) override {
        return size == 0 ? 0 : std::fread(buffer, size, count, f_);
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
        // A larger value would turn negative in the cast to off_t, so a negative offset passed as
        // size_t is refused too.
        if (offset > static_cast<size_t>(LLONG_MAX)) return aiReturn_FAILURE;
        return fseeko(f_, static_cast<off_t>(offset), whence) == 0 ? aiReturn_SUCCESS : aiReturn_FAILURE;
    }
    size_t Tell() const override {
        off_t p = ftello(f_);
        return p < 0 ? 0 : static_cast<size_t>(p);
    }
    size_t FileSize() const override {
        struct stat st {};
        return fstat(fileno(f_), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    void Flush() override {}

private:
    FILE* f_;
};

// Where an open descriptor really is, symlinks resolved.
std::string descriptorPath(int fd, const std::string& fallback) {
    char buf[PATH_MAX + 1];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the string is built from the returned length. Without
    // /proc the path itself is resolved instead, and an empty result counts as outside the folder.
    ssize_t n = readlink(link.c_str(), buf, PATH_MAX);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    std::error_code ec;
    fs::path p = fs::canonical(fallback, ec);
    return ec ? std::string() : p.string();
}

// The path is made absolute first because a bare name such as "a.obj" has no parent; from /work it
// gives /work. Symlinks are resolved so that the result compares with descriptorPath's.
std::string resolvedFolder(const std::string& mainFile) {
    fs::path p = fs::absolute(fs::path(mainFile)).parent_path();
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? p.lexically_normal().string() : c.string();
}

} // namespace

ConfinedReadIO::ConfinedReadIO(const std::string& mainFile) : root_(resolvedFolder(mainFile)) {
    // The device and inode identify the main file, which stays readable even when its name is a
    // symlink leading out of the folder.
    struct stat st {};
    if (stat(mainFile.c_str(), &st) == 0) {
        mainDev_ = st.st_dev;
        mainIno_ = st.st_ino;
    }
}

int ConfinedReadIO::openAllowed(const std::string& file, std::string& why) const {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    // Checked before opening: opening a FIFO waits for a writer, opening a device may act.
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the path's place since the stat.
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // Checked again on what was opened, in case the path changed in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "it is not a regular file";
        return -1;
    }
    if (!(st.st_dev == mainDev_ && st.st_ino == mainIno_)) {
        std::string real = descriptorPath(fd, file);
        // The slash after the prefix matters: with root /a/b, the file /a/bc/x shares the prefix
        // but has 'c' at index 4 and is refused. The root "/" already ends in its slash, so it is
        // handled apart.
        bool inside = !real.empty() &&
                      (root_ == "/" || (real.size() > root_.size() && real.compare(0, root_.size(), root_) == 0 &&
                                        real[root_.size()] == '/'));
        if (!inside) {
            close(fd);
            why = "it is outside the folder of the file being read";
            return -1;
        }
    }
    // Non-blocking mode was wanted for the open alone; the reads that follow use the ordinary
    // mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Uses the same test as Open, so a refused file looks absent to the importer. The reason is
// dropped here; only Open records refusals.
bool ConfinedReadIO::Exists(const char* file) const {
    std::string why;
    int fd = openAllowed(file, why);
    if (fd < 0) return false;
    close(fd);
    return true;
}

Assimp::IOStream* ConfinedReadIO::Open(const char* file, const char* mode) {
    if (std::strpbrk(mode, "wa+")) {
        refused_.push_back("'" + std::string(file) + "': the importer asked to write it");
        return nullptr;
    }
    std::string why;
    int fd = openAllowed(file, why);
    if (fd < 0) {
        refused_.push_back("'" + std::string(file) + "': " + why);
        return nullptr;
    }
    // On success the FILE owns the descriptor and ReadStream's fclose releases both; on failure it
    // is still ours to close.
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    return new ReadStream(f);
}

void ConfinedReadIO::Close(Assimp::IOStream* stream) { delete stream; }

// ---- writing

namespace {
constexpr size_t kWriteBuffer = 1 << 20;
}

CheckedWriteStream::CheckedWriteStream(const std::string& path, CheckedWriteIO* owner) : path_(path), owner_(owner) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail(nullptr, errno);
    buffer_.reserve(kWriteBuffer);
}

// Closing comes first because the final flush, sync and size check can still set the error that
// finished() passes on.
CheckedWriteStream::~CheckedWriteStream() {
    close();
    if (owner_) owner_->finished(this);
}

// Keeps the first error only, as later ones are often just its consequences.
void CheckedWriteStream::fail(const char* what, int err) {
    if (!error_.empty()) return;
    error_ = "cannot write '" + path_ + "': " + (what ? std::string(what) + ": " : std::string()) + std::strerror(err);
}

// write may take fewer bytes than asked: of 10 bytes with 6 taken, the loop goes on with the last
// 4. An interrupted call is retried, and a result of 0 is reported as a full disk so that the loop
// cannot spin.
bool CheckedWriteStream::writeOut(const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail(nullptr, errno);
            return false;
        }
        if (w == 0) {
            fail(nullptr, ENOSPC);
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The buffer holds the bytes from flushedAt_ up to pos_, so it is written at flushedAt_. After an
// error it is discarded, and nothing more is flushed.
void CheckedWriteStream::Flush() {
    if (fd_ < 0 || !ok() || buffer_.empty()) {
        buffer_.clear();
        return;
    }
    if (lseek(fd_, flushedAt_, SEEK_SET) < 0) fail(nullptr, errno);
    else writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    flushedAt_ = pos_;
}

size_t CheckedWriteStream::Write(const void* data, size_t size, size_t count) {
    if (fd_ < 0 || !ok() || size == 0) return 0;
    if (count > SIZE_MAX / size) {
        fail(nullptr, EFBIG);
        return 0;
    }
    size_t n = size * count;
    const char* p = static_cast<const char*>(data);
    // Flushes when the new bytes would not fit: 1,000,000 buffered plus 100,000 exceeds 1,048,576.
    // A block of at least the buffer's size then finds the buffer empty and goes straight to disk,
    // in order.
    if (buffer_.size() + n > kWriteBuffer) Flush();
    if (n >= kWriteBuffer) {
        if (lseek(fd_, pos_, SEEK_SET) < 0 || !writeOut(p, n)) {
            if (ok()) fail(nullptr, errno);
            return 0;
        }
        flushedAt_ = pos_ + static_cast<off_t>(n);
    } else {
        buffer_.insert(buffer_.end(), p, p + n);
    }
    pos_ += static_cast<off_t>(n);
    end_ = std::max(end_, pos_);
    return ok() ? count : 0;
}

aiReturn CheckedWriteStream::Seek(size_t offset, aiOrigin origin) {
    // Buffered bytes belong to the old position and must go out before pos_ and flushedAt_ move
    // together.
    Flush();
    if (!ok()) return aiReturn_FAILURE;
    off_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? pos_ : end_;
    off_t target = base + static_cast<off_t>(offset);
    if (target < 0) return aiReturn_FAILURE;
    pos_ = flushedAt_ = target;
    return aiReturn_SUCCESS;
}

// Can be called again, as the destructor does: once fd_ is -1 it only repeats the result. The size
// is compared with end_, the furthest byte written, because seeking back to patch a header leaves
// pos_ lower.
bool CheckedWriteStream::close() {
    if (fd_ < 0) return ok();
    Flush();
    if (ok() && fsync(fd_) != 0) fail("sync", errno);
    struct stat st {};
    if (ok() && fstat(fd_, &st) == 0 && st.st_size != end_)
        error_ = "cannot write '" + path_ + "': " + std::to_string(st.st_size) + " bytes on disk, " +
                 std::to_string(end_) + " written";
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(nullptr, errno);
    return ok();
}

CheckedWriteIO::~CheckedWriteIO() {
    while (!open_.empty()) delete open_.back();
}

void CheckedWriteIO::finished(CheckedWriteStream* s) {
    auto it = std::find(open_.begin(), open_.end(), s);
    if (it != open_.end()) open_.erase(it);
    if (!s->ok() && firstError_.empty()) firstError_ = s->error();
}

bool CheckedWriteIO::Exists(const char* file) const { return access(file, F_OK) == 0; }

Assimp::IOStream* CheckedWriteIO::Open(const char* file, const char* mode) {
    if (std::strchr(mode, 'r') && !std::strchr(mode, '+')) return nullptr; // an exporter reads nothing
    auto* s = new CheckedWriteStream(file, this);
    if (!s->ok()) {
        // This stream is not in open_ yet, but its destructor still hands the error to
        // firstError_.
        delete s; // reports its error
        return nullptr;
    }
    open_.push_back(s);
    written_.push_back(file);
    return s;
}

void CheckedWriteIO::Close(Assimp::IOStream* stream) { delete stream; }

void CheckedWriteIO::check() {
    // A writer that forgot its stream still gets its data checked.
    while (!open_.empty()) delete open_.back();
    if (!firstError_.empty()) throw AppError(firstError_);
}

void writeFileChecked(const std::string& path, const void* data, size_t size) {
    // With no owner to report to, the explicit close() is what brings the error out. A size of 0
    // leaves an empty file.
    CheckedWriteStream s(path);
    if (size > 0) s.Write(data, size, 1);
    if (!s.close()) throw AppError(s.error());
}
