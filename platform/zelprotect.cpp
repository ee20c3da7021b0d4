/*
 * Seals short strings with libsodium's secret-key encryption and turns them into text that a
 * registry value can hold. Sealing fetches the user's key, making it on first use, then writes a
 * mark followed by the base64 of nonce, authentication tag and ciphertext. Opening undoes these
 * steps but never creates a key, since a new one could not open old data. The key lives in a file
 * beside the registry and is read afresh for each call.
 */
#include "zelprotect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <vector>

#include "zelregistry.h"

namespace zel {

namespace {

constexpr char kMark[] = "zelprot1:";
// Leaves out the terminating NUL: sizeof is 10, the mark 9 characters.
constexpr size_t kMarkLength = sizeof(kMark) - 1;
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Closes a descriptor on every path.
struct Fd {
  // May be -1 after a failed open. A copy would close the descriptor twice, so keep each Fd in one
  // place.
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The key file must be a regular file of the user's own, readable by nobody else, and exactly one key long.
bool ReadKey(int fd, Key& key) {
  struct stat st {};
  // The checks use the open descriptor, so they apply to the very file that is read. Mode 0600
  // passes; 0640 does not.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) ||
      st.st_size != static_cast<off_t>(key.size()))
    return false;
  return read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
}

// The user's key, made on first use (create only: an existing file is never replaced).
bool LoadKey(bool create, Key& key) {
  if (sodium_init() < 0) return false;
  const std::string path = UserKeyPath();
  Fd existing{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  // A file that opens but fails the checks ends the attempt; no new key is made in its place.
  if (existing.fd >= 0) return ReadKey(existing.fd, key);
  if (!create) return false;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // The folder is empty when the registry path has none. Only a folder made here gets mode 0700;
  // an existing one keeps its mode.
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec || chmod(folder.c_str(), 0700) != 0) return false;
  }
  // O_EXCL fails if the name exists at all, including a symlink that the first open refused to
  // follow.
  Fd made{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (made.fd < 0) return false;
  randombytes_buf(key.data(), key.size());
  // fsync puts the key on disk before anything sealed with it is handed out.
  const bool written = write(made.fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                       fsync(made.fd) == 0;
  // A partial file would fail the length check on each later read and also block making a new key.
  if (!written) unlink(path.c_str());
  return written;
}

}  // namespace

std::string UserKeyPath() {
  return (std::filesystem::path(RegistryPath()).parent_path() / "user.key").string();
}

std::string ProtectUserData(const std::string& plain) {
  Key key;
  if (!LoadKey(true, key)) return {};
  // An empty plain still takes 24 + 16 = 40 bytes, which become 56 base64 characters, or 65 with
  // the mark.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = sealed.data();
  // A fresh random nonce for each call, because reusing one under the same key would break the
  // encryption. It is not secret and is stored in front.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key.data());
  sodium_memzero(key.data(), key.size());
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return kMark + text;
}

std::optional<std::string> UnprotectUserData(const std::string& stored) {
  if (stored.compare(0, kMarkLength, kMark) != 0) return stored;
  const std::string text = stored.substr(kMarkLength);
  // Decoded base64 is shorter than its text, so the text's length is room enough.
  std::vector<unsigned char> sealed(text.size());
  size_t length = 0;
  // The minimum length also keeps the subtraction for plain below from wrapping around.
  if (sodium_init() < 0 ||
      sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::nullopt;
  Key key;
  if (!LoadKey(false, key)) return std::nullopt;
  std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const unsigned char* nonce = sealed.data();
  const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                                nonce + crypto_secretbox_NONCEBYTES,
                                                length - crypto_secretbox_NONCEBYTES, nonce, key.data());
  sodium_memzero(key.data(), key.size());
  // Fails when the key differs or the stored bytes were changed, as the authentication tag no
  // longer matches. The key is wiped before this test, so both outcomes clear it.
  if (opened != 0) return std::nullopt;
  return plain;
}

}  // namespace zel
