// The FAT driver hands out each entry's long name and the short name stored on
// the volume, in directory order: the names and the order DOS shows.
#include "fat_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "ascii_case.h"
#include "short_names.h"
#include "utf8_chars.h"
#include "volume_profile.h"

static bool is_dot_name(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// What the mount's options say of the names the driver hands out and looks
// up.
struct fat_mount_names {
    // The names come in UTF-8. Otherwise (vfat with another iocharset, or
    // msdos, which hands out the code page's own bytes) a byte beyond ASCII
    // is not known to be the character it looks like in UTF-8.
    bool utf8 = false;
    // A look-up may take a byte beyond ASCII for another one, as vfat's does
    // with the case fold of a one-byte character set such as ISO 8859-1;
    // UTF-8 and ASCII fold ASCII alone, and msdos folds nothing else.
    bool folds_beyond_ascii = true;
};

static bool is_option(const char *p, size_t length, const char *option)
{
    return length == strlen(option) && strncmp(p, option, length) == 0;
}

static void take_mount_options(const char *type, const char *super_options,
                               fat_mount_names *out)
{
    bool vfat = strcmp(type, "vfat") == 0;
    // vfat always shows its iocharset; msdos has none and folds ASCII alone.
    out->folds_beyond_ascii = vfat;
    const char *p = super_options;
    while (*p != '\0') {
        size_t length = strcspn(p, ",");
        if (is_option(p, length, "utf8") || is_option(p, length, "utf8=1") ||
            is_option(p, length, "iocharset=utf8"))
            out->utf8 = true;
        if (vfat && (is_option(p, length, "iocharset=utf8") ||
                     is_option(p, length, "iocharset=ascii")))
            out->folds_beyond_ascii = false;
        p += length;
        if (*p == ',')
            p++;
    }
}

// The names of the mount that holds `dir_fd`, from its line in
// /proc/self/mountinfo: "ID PARENT ... - TYPE SOURCE SUPER-OPTIONS". Where the
// line cannot be read, neither UTF-8 nor a look-up by ASCII alone is assumed.
static fat_mount_names mount_names_of(int dir_fd)
{
    fat_mount_names names;
    struct statx mount_of;
    if (statx(dir_fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount_of) != 0 ||
        !(mount_of.stx_mask & STATX_MNT_ID))
        return names;
    FILE *mounts = fopen("/proc/self/mountinfo", "re");
    if (mounts == nullptr)
        return names;
    char *text = nullptr;
    size_t room = 0;
    while (getline(&text, &room, mounts) > 0) {
        char *end;
        unsigned long long id = strtoull(text, &end, 10);
        if (end == text || id != mount_of.stx_mnt_id)
            continue;
        const char *fields = strstr(text, " - ");
        char type[64], source[4096], options[4096];
        if (fields != nullptr &&
            sscanf(fields, " - %63s %4095s %4095s", type, source, options) == 3)
            take_mount_options(type, options, &names);
        break;
    }
    free(text);
    fclose(mounts);
    return names;
}

// A character beyond ASCII that a name may show: not a control character, and
// none of the marks that turn or hide the text around them.
static bool is_shown_character(uint32_t point)
{
    if (point < 0xA0)
        return false;
    if (point == 0x061C || (point >= 0x200B && point <= 0x200F) ||
        (point >= 0x2028 && point <= 0x202E) || (point >= 0x2060 && point <= 0x206F) ||
        point == 0xFEFF || (point >= 0xFFF0 && point <= 0xFFFF))
        return false;
    return true;
}

// A short name in the bytes DOS stores, as the characters they are, or false
// when it has not the 8.3 shape. The driver shows it in the case the mount
// asks for (and as the entry's case bits say); DOS shows the stored bytes,
// which are upper case. A character beyond ASCII comes in the mount's
// character set; where that is UTF-8 the name keeps it. Where it is not, and
// for a control byte, a byte DOS does not allow in a name or a '?' that stands
// for a character the mount's set has not, the name holds one '_', so that
// every listed character is one the terminal shows as itself.
static bool take_short_name(const char *name, bool utf8, char (&short_out)[short_name_size])
{
    if (is_dot_name(name)) {
        strcpy(short_out, name);
        return true;
    }
    size_t out = 0;
    unsigned chars = 0, base = 0, ext = 0;
    bool dot = false;
    for (const char *p = name; *p != '\0'; chars++) {
        // In another character set each byte beyond ASCII stands for itself.
        size_t length = utf8 ? utf8_char_length(p) : 1;
        if (*p == '.') {
            if (dot || p == name)
                return false;
            dot = true;
        } else {
            (dot ? ext : base)++;
        }
        if (chars == 12)
            return false;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            bool kept = c == '.' || c == ' ' || is_valid_short_name(p, 1);
            short_out[out++] = kept ? ascii_upper(*p) : '_';
        } else if (utf8 && length > 1 && is_shown_character(utf8_code_point(p, length))) {
            memcpy(short_out + out, p, length);
            out += length;
        } else {
            short_out[out++] = '_';
        }
        p += length;
    }
    short_out[out] = '\0';
    return base >= 1 && base <= 8 && ext <= 3 && !(dot && ext == 0);
}

// A name as the driver's look-up compares it, or more loosely: ASCII letters
// in one case, and, where the look-up folds more, every byte beyond ASCII
// alike. A leading dot is dropped, as msdos drops the one it shows on
// hidden entries.
static std::string lookup_key(const char *name, bool folds_beyond_ascii)
{
    if (name[0] == '.' && !is_dot_name(name))
        name++;
    std::string key(name);
    for (char &c : key) {
        if (static_cast<unsigned char>(c) < 0x80)
            c = ascii_lower(c);
        else if (folds_beyond_ascii)
            c = '\x80';
    }
    return key;
}

// An entry as the driver hands it out: its short name as shown (a hidden
// entry's with msdos's leading dot under `dots`), and its long name where it
// has one whole.
struct handed_entry {
    std::string short_shown;
    std::string long_name;
};

// The name that reaches each entry: the driver looks a name up among the
// short and the long names of the directory alike and takes the first entry
// that holds it, so a long name equal to another entry's short name reaches
// that other entry. Each entry is reached by its long name, else by its short
// name, where no other entry holds that name; where both are held by others,
// by none (an empty name, which no look-up finds).
static void choose_host_names(const std::vector<handed_entry> &handed, bool folds_beyond_ascii,
                              std::vector<const char *> *chosen)
{
    // For each key, the one entry that holds it, or `shared`.
    const size_t shared = SIZE_MAX;
    std::unordered_map<std::string, size_t> holder;
    holder.reserve(handed.size() * 2);
    for (size_t i = 0; i < handed.size(); i++) {
        for (const std::string *name : {&handed[i].short_shown, &handed[i].long_name}) {
            if (name->empty())
                continue;
            auto placed = holder.emplace(lookup_key(name->c_str(), folds_beyond_ascii), i);
            if (!placed.second && placed.first->second != i)
                placed.first->second = shared;
        }
    }
    chosen->assign(handed.size(), "");
    for (size_t i = 0; i < handed.size(); i++) {
        for (const std::string *name : {&handed[i].long_name, &handed[i].short_shown}) {
            if (!name->empty() && holder[lookup_key(name->c_str(), folds_beyond_ascii)] == i) {
                (*chosen)[i] = name->c_str();
                break;
            }
        }
    }
}

int read_fat_dir_at(int dir_fd, dir_listing *out)
{
    struct stat dir;
    if (!profile_of_dir(dir_fd).fat_listing)
        return 0;
    if (fstat(dir_fd, &dir) != 0)
        return -1;
    // The driver makes up "." and ".." for the root, which has no such
    // entries on the volume.
    bool volume_root = dir.st_ino == MSDOS_ROOT_INO;
    fat_mount_names mount = mount_names_of(dir_fd);

    // The ioctl reads on from the descriptor's offset, as readdir does.
    if (lseek(dir_fd, 0, SEEK_SET) != 0)
        return -1;
    struct __fat_dirent both[2];
    std::vector<handed_entry> handed;
    for (;;) {
        int found = ioctl(dir_fd, VFAT_IOCTL_READDIR_BOTH, both);
        if (found < 0)
            return -1;
        if (found == 0)
            break;
        if (volume_root && is_dot_name(both[0].d_name))
            continue;
        handed.push_back({both[0].d_name, ""});
        // A long name cut at the ioctl's 255 bytes is not taken: the entry
        // is reached by its short name.
        if (both[1].d_reclen > 0 && both[1].d_reclen < sizeof both[1].d_name - 1)
            handed.back().long_name = both[1].d_name;
    }

    std::vector<const char *> host_names;
    choose_host_names(handed, mount.folds_beyond_ascii, &host_names);
    char short_name[short_name_size];
    for (size_t i = 0; i < handed.size(); i++) {
        // msdos mounted with `dots` shows a hidden entry's short name with a
        // dot before it, and finds the entry only by that name; the name on
        // the volume has none.
        const char *shown = handed[i].short_shown.c_str();
        const char *stored_name = shown[0] == '.' && !is_dot_name(shown) ? shown + 1 : shown;
        if (!take_short_name(stored_name, mount.utf8, short_name))
            return 0;
        dir_entry entry{};
        entry.read_index = static_cast<uint32_t>(out->entries.size());
        size_t short_length = strlen(short_name);
        if (short_length < sizeof entry.short_name) {
            memcpy(entry.short_name, short_name, short_length + 1);
            entry.name_offset = out->names.add(host_names[i]);
        } else {
            entry.short_name[0] = long_short_name;
            entry.name_offset = out->names.add(host_names[i], short_name);
        }
        if (entry.name_offset == name_blocks::no_room)
            return -1;
        out->entries.push_back(entry);
    }
    out->dots_listed = true;
    return 1;
}
