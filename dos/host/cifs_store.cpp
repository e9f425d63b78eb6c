// The store of shares mounted by the kernel's SMB client (cifs): the
// attribute word the server keeps for the entry, in user.cifs.dosattrib.
// The client sends a write as the file's whole set of attributes, where 0
// means "no change": the word read just before is sent back with read-only,
// hidden, system and archive changed, and normal when no bit is left. The
// server keeps the directory bit itself. The client asks for write
// permission on the file, as for any user extended attribute.
#include "attr_store.h"
#include "word_xattr.h"

static const char cifs_attrib_name[] = "user.cifs.dosattrib";

static int16_t read_cifs(const store_entry &entry)
{
    uint32_t word;
    if (!get_word_xattr(entry.path, cifs_attrib_name, &word))
        return -1;
    return dos_word_of(word, *entry.st);
}

static int16_t write_cifs(const store_inode &inode, uint16_t dos_word)
{
    uint32_t word;
    if (!get_word_xattr(inode.fd_path, cifs_attrib_name, &word))
        return -1;
    return set_word_xattr(inode, cifs_attrib_name, windows_word_with(word, dos_word)) ? 0 : -1;
}

const attr_store cifs_store = {"user.cifs.dosattrib", read_cifs, write_cifs};
