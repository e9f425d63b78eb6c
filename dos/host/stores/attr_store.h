// Where a volume keeps the DOS attribute bits of its entries, and how they
// are read and written there. Each kind of volume has one store, chosen once
// per device (store_table.cpp); every store keeps the same promises:
//
// - read_word returns the entry's attribute word, or -1 when the store cannot
//   say: a failed read, never a fallback to another store. The FAT store
//   returns the driver's byte as it stands, its directory and volume bits
//   the driver's own; every other store sets the directory bit from the
//   file type. It may be called from several threads at once.
// - write_word is called only with a word of read-only, hidden, system and
//   archive (never a directory, never a link: host_attr.cpp refuses those
//   first), on an inode whose identity the caller has checked. It makes the
//   write also when the word stays the same, so that the host can refuse it:
//   a call is left out only where the kernel's own rule proves its outcome
//   for this inode now (store_inode::mode_write_proven). It returns 0, or -1
//   with the entry exactly as it was.
#ifndef MORVEX_ATTR_STORE_H
#define MORVEX_ATTR_STORE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <atomic>
#include <vector>

#include "proc_links.h"
#include "services.h"

// A store's value as its read found it, handed to a write that follows that
// read at once through the same descriptor, as its read right before the
// write. A store that keeps nothing, or a value too long, leaves `kept` off,
// and the write reads for itself.
struct store_value {
    bool kept = false;
    int state;
    size_t length;
    uint8_t bytes[256];
};

// An entry as the stores reach it.
struct store_entry {
    const char *path;        // reaches the entry; a link is followed
    const struct stat *st;   // the entry (the target, for a link)
    int open_fd = -1;        // where the entry is open for reading: its descriptor, which
                             // reaches it without a walk of `path`
    const fd_link *link = nullptr;  // where `path` is a held descriptor's link: the short way
    store_value *keep = nullptr;    // where a write follows at once: the value read goes here
};

// An inode to write, held open with O_PATH | O_NOFOLLOW (or, `opened`, for
// reading) and checked to be the entry that was read.
struct store_inode {
    int fd;
    fd_link link;            // "/proc/thread-self/fd/N": reaches exactly that inode
    const struct stat *st;   // fstat of `fd`, taken just before the write
    bool opened = false;     // `fd` is open for reading, not O_PATH: the extended
                             // attribute calls take it as it is
    const store_value *read = nullptr;  // kept by the read `st` came with, right before
                                        // the write; null: the store reads now
    bool mode_write_proven = false;  // a mode write that keeps the mode, made right after a
                                     // write to the same inode the kernel took, would be
                                     // taken: the caller's right to change the mode (owner or
                                     // CAP_FOWNER over it) is the one check left
};

// What an entry held just before a write that may have to be undone (a
// write made ahead of the command, which a stop or a full volume takes back).
struct prior_state {
    std::atomic<bool> recorded{false};  // set before the write's first changing call
    dev_t dev;                   // the inode written
    ino_t ino;
    const struct attr_store *store;
    mode_t mode;
    int16_t word;                // the word it read as
    uint16_t written;            // the word the write made
    mode_t mode_after;           // the mode the write left
    int value_state;             // the store's own record of what it kept...
    std::vector<uint8_t> value;  // ...and the bytes
};

struct attr_store {
    int16_t (*read_word)(const store_entry &entry);
    int16_t (*write_word)(const store_inode &inode, uint16_t word);
    // Optional. write_word_noting is write_word that also records in `before`
    // (mode, mode_after, value_state, value, then `recorded`) exactly what the store held
    // before its first changing call, and clears `recorded` again when it
    // fails; put_back makes the entry hold that again, with system calls
    // alone, as a signal handler may. A store without them is put back by
    // writing the word it read as.
    int16_t (*write_word_noting)(const store_inode &inode, uint16_t word, prior_state *before);
    int16_t (*put_back)(const store_inode &inode, const prior_state &before);
};

// The store of the volume that holds `entry`. Asked once per device; safe to
// call from several threads.
const attr_store &store_for(const store_entry &entry);

// Hands the stores the command's change before its first search: a store
// whose write rule depends on the bits the command names reads it there.
void plan_store_change(const planned_change &change);

// The stores there are.
extern const attr_store dosattrib_store;  // user.DOSATTRIB and the write bits
extern const attr_store fat_store;        // the FAT driver's attribute byte
extern const attr_store ntfs_store;       // system.ntfs_attrib: ntfs3, ntfs-3g
extern const attr_store cifs_store;       // user.cifs.dosattrib on SMB mounts

#endif
