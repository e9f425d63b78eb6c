// The store of shares mounted by the kernel's SMB client (cifs): the
// attribute word the server keeps for the entry, in user.cifs.dosattrib.
// The client sends a write as the file's whole set of attributes, where 0
// means "no change": the word read just before is sent back with read-only,
// hidden, system and archive changed, and normal when no bit is left. The
// server keeps the directory bit itself.
#include <errno.h>
#include <unistd.h>

#include "attr_store.h"
#include "inode_write.h"
#include "services.h"
#include "word_xattr.h"

static const char cifs_attrib_name[] = "user.cifs.dosattrib";

static int16_t read_cifs(const store_entry &entry)
{
    uint32_t word;
    if (!get_word_xattr(entry.path, cifs_attrib_name, &word))
        return -1;
    return dos_word_of(word, *entry.st);
}

// The client asks for write permission, as for any user extended attribute,
// and shows a read-only file without write bits. Its owner may still change
// it: giving the owner write clears read-only on the server, and the word
// then written sets it again where it stays.
static bool set_read_only_file(const store_inode &inode, uint32_t word)
{
    const struct stat &st = *inode.st;
    if (st.st_uid != geteuid() || !set_inode_mode(inode, st.st_mode | S_IWUSR))
        return false;
    if (set_word_xattr(inode, cifs_attrib_name, word))
        return true;
    set_inode_mode(inode, st.st_mode);  // read-only again
    return false;
}

static int16_t write_cifs(const store_inode &inode, uint16_t dos_word)
{
    uint32_t word;
    if (!get_word_xattr(inode.fd_path, cifs_attrib_name, &word))
        return -1;
    uint32_t new_word = windows_word_with(word, dos_word);
    if (set_word_xattr(inode, cifs_attrib_name, new_word))
        return 0;
    bool read_only = (word & attr_read_only) && !(inode.st->st_mode & S_IWUSR);
    return errno == EACCES && read_only && set_read_only_file(inode, new_word) ? 0 : -1;
}

// Undone by writing back the word it read as.
const attr_store cifs_store = {"user.cifs.dosattrib", read_cifs, write_cifs, nullptr, nullptr};
