#include "PosixPlatform.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "../Utf8.h"

namespace reclaima {

namespace {

// Descriptor 0 is a valid descriptor but the engine's "none": shift by one.
std::uintptr_t FromDescriptor(int fd) { return static_cast<std::uintptr_t>(fd) + 1; }
int ToDescriptor(std::uintptr_t handle) { return static_cast<int>(handle - 1); }

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

HVolume CPosixPlatform::OpenVolume(const std::wstring& partition)
{
    // Non-blocking, so that a FIFO without a writer fails in VolumeLength instead of hanging
    // here; reads of disks and files do not heed the flag.
    const int fd = ::open(ToUtf8(partition).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? InvalidVolume : FromDescriptor(fd);
}

bool CPosixPlatform::VolumeLength(HVolume volume, std::int64_t& bytes)
{
    const int fd = ToDescriptor(volume);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    if (S_ISBLK(info.st_mode)) {
        std::uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) return false;
        bytes = static_cast<std::int64_t>(size);
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = ENOTBLK;
        return false;
    }
    bytes = info.st_size;
    return true;
}

std::int64_t CPosixPlatform::ReadAt(HVolume volume, std::uint64_t offset, void* buffer,
                                    std::uint32_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(ToDescriptor(volume), bytes + got, size - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;  // end of the medium
        got += static_cast<std::uint32_t>(n);
    }
    return got;
}

std::uint32_t CPosixPlatform::VolumeSectorSize(HVolume volume)
{
    const int fd = ToDescriptor(volume);
    struct stat info {};
    int size = 0;
    // An image file takes reads of any size; a block device only whole logical sectors.
    if (::fstat(fd, &info) == 0 && S_ISBLK(info.st_mode) && ::ioctl(fd, BLKSSZGET, &size) == 0 &&
        size > 0)
        return static_cast<std::uint32_t>(size);
    return 512;
}

void CPosixPlatform::CloseVolume(HVolume volume) { ::close(ToDescriptor(volume)); }

bool CPosixPlatform::FolderExists(const std::wstring& path)
{
    struct stat info {};
    return ::stat(ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CPosixPlatform::MakeFolder(const std::wstring& path) { ::mkdir(ToUtf8(path).c_str(), 0777); }

bool CPosixPlatform::RemoveEmptyFolder(const std::wstring& path)
{
    return ::rmdir(ToUtf8(path).c_str()) == 0;
}

CreatedFile CPosixPlatform::CreateOutputFile(const std::wstring& path)
{
    const int fd = ::open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {CreateResult::Created, FromDescriptor(fd)};
    return {errno == EEXIST ? CreateResult::AlreadyExists : CreateResult::Failed, NoOutput};
}

CreatedFile CPosixPlatform::CreateUnnamedOutputFile(const std::wstring& folder)
{
    // Not on file systems without it (FAT, exFAT), nor where /proc, which names it, is missing.
    static const bool procMounted = ::access("/proc/self/fd", F_OK) == 0;
    if (!procMounted) return {};
    const int fd = ::open(ToUtf8(folder).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    return fd < 0 ? CreatedFile{} : CreatedFile{CreateResult::Created, FromDescriptor(fd)};
}

CreateResult CPosixPlatform::NameOutputFile(HOutput file, const std::wstring& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(ToDescriptor(file));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, ToUtf8(path).c_str(), AT_SYMLINK_FOLLOW) == 0)
        return CreateResult::Created;
    return errno == EEXIST ? CreateResult::AlreadyExists : CreateResult::Failed;
}

bool CPosixPlatform::AppendAfterGap(HOutput file, std::uint64_t gap, const void* data,
                                    std::uint32_t size)
{
    const int fd = ToDescriptor(file);
    // Only this scan writes the file, always at its end: the offset is there unless zeros go first.
    if (gap > 0 && ::lseek(fd, static_cast<off_t>(gap), SEEK_END) < 0) return false;
    return WriteAll(fd, static_cast<const std::uint8_t*>(data), size);
}

bool CPosixPlatform::CloseOutputFile(HOutput file) { return ::close(ToDescriptor(file)) == 0; }

MoveResult CPosixPlatform::MoveOutputFile(const std::wstring& from, const std::wstring& to)
{
    const std::string source = ToUtf8(from);
    const std::string target = ToUtf8(to);
    // One step that never replaces; where the file system does not take it, a hard link does
    // the same in two; file systems without links (FAT, exFAT: most USB drives) get a rename
    // after a look, as nothing else writes there.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return MoveResult::Created;
    if (errno == EEXIST) return MoveResult::AlreadyExists;
    if (::link(source.c_str(), target.c_str()) == 0) {
        ::unlink(source.c_str());
        return MoveResult::Created;
    }
    if (errno == EEXIST) return MoveResult::AlreadyExists;
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) return MoveResult::AlreadyExists;
    return ::rename(source.c_str(), target.c_str()) == 0 ? MoveResult::Created : MoveResult::Failed;
}

bool CPosixPlatform::DeleteOutputFile(const std::wstring& path) { return ::unlink(ToUtf8(path).c_str()) == 0; }

LocalTime CPosixPlatform::GetLocalTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts {};
    ::localtime_r(&now.tv_sec, &parts);
    return {parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

// No browser is opened from a terminal.
void CPosixPlatform::OpenWebAddress(const std::wstring&) {}

void CPosixPlatform::ShowMessage(const std::wstring& text, const std::wstring& caption)
{
    const std::string line = ToUtf8(caption) + ": " + ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::wstring CPosixPlatform::LastErrorText()
{
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    return FromUtf8(::strerror_r(errno, buffer, sizeof buffer));
}

CPlatform& DefaultPlatform()
{
    static CPosixPlatform platform;
    return platform;
}

}  // namespace reclaima
