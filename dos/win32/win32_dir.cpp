/*
 * Reads a directory in batches into one vector of names and one of entries, which reach their
 * names by offset. A list of flags, kept in step with the entries, records which of them took a
 * short name from the volume. Once the last batch is in, one pass marks entries whose wide names
 * are equal and another hands the flags and names to the shared naming rule, so both see the whole
 * directory. The directory's handle passes to the listing only when the read ends normally.
 */
#include "win32_dir.h"

#include <windows.h>

#include <string.h>

#include <algorithm>

#include "short_names.h"
#include "stored_first.h"
#include "win32_text.h"

static bool is_dot_name(const wchar_t *name)
{
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// The volume's own short name, when it keeps one that a DOS name can hold.
static bool copy_volume_short_name(const wchar_t *alternate, char *out)
{
    // Twelve characters is the longest 8.3 name (8 + 1 + 3), so with its NUL it fills the 13 bytes
    // of `short_name`. A false return may leave some characters in `out` without a NUL: the caller
    // goes by the result, not by the text.
    size_t length = wcslen(alternate);
    if (length == 0 || length > 12)
        return false;
    for (size_t i = 0; i < length; i++) {
        if (alternate[i] <= L' ' || alternate[i] >= 0x7F)
            return false;
        out[i] = static_cast<char>(alternate[i]);
    }
    out[length] = '\0';
    return is_valid_short_name(out, length);
}

// A volume short name stands for its entry, so no alias can take it; every
// other entry is named by its long name.
static void name_the_rest(win32_listing *listing, const std::vector<bool> &from_volume)
{
    // Dot entries are left out, so item numbers and entry numbers differ: after "." and "..", item
    // 0 is entry 2, and `entry_of` leads back to it.
    std::vector<std::string> keys;
    std::vector<size_t> entry_of;
    for (size_t i = 0; i < listing->entries.size(); i++) {
        win32_entry &entry = listing->entries[i];
        if (is_dot_name(listing->long_name(entry)))
            continue;
        keys.push_back(from_volume[i] ? std::string(entry.short_name)
                                      : wide_to_utf8(listing->long_name(entry)));
        entry_of.push_back(i);
    }
    // Built only once `keys` is complete: the items hold pointers into its strings, and a later
    // push_back could move them. They also point at the entries' own `short_name`, so `entries`
    // must not grow here either.
    std::vector<naming_item> items(keys.size());
    for (size_t k = 0; k < keys.size(); k++)
        items[k] = {keys[k].c_str(), listing->entries[entry_of[k]].short_name,
                    from_volume[entry_of[k]]};
    assign_short_names_stored_first(&items);
}

// Entries whose wide names are equal, as a file system that hands over
// names it cannot convert (Wine, for bytes that are not UTF-8) may give.
static void mark_ambiguous(win32_listing *listing)
{
    // Indices are sorted, not entries, so the listing keeps the file system's order. Equal names
    // become neighbours, and comparing each with the one before marks all of a group of three or
    // more. The comparison is exact: names that differ in case are not ambiguous.
    std::vector<size_t> order(listing->entries.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    auto name_of = [&](size_t i) { return listing->long_name(listing->entries[i]); };
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return wcscmp(name_of(a), name_of(b)) < 0; });
    for (size_t k = 1; k < order.size(); k++) {
        if (wcscmp(name_of(order[k - 1]), name_of(order[k])) == 0) {
            listing->entries[order[k - 1]].ambiguous = true;
            listing->entries[order[k]].ambiguous = true;
        }
    }
}

static void add_entry(const FILE_ID_BOTH_DIR_INFO &found, win32_listing *out,
                      std::vector<bool> *from_volume)
{
    // Both lengths count bytes, and the record's names need not end in a NUL.
    std::wstring name(found.FileName, found.FileNameLength / sizeof(wchar_t));
    std::wstring alternate(found.ShortName,
                           static_cast<unsigned char>(found.ShortNameLength) / sizeof(wchar_t));
    win32_entry entry;
    // An offset stays right when `names` grows and moves, where a pointer would not.
    entry.name_offset = static_cast<uint32_t>(out->names.size());
    entry.attributes = found.FileAttributes;
    uint64_t size = static_cast<uint64_t>(found.EndOfFile.QuadPart);
    // A 5 GiB file is held at 4294967295 instead of wrapping round to 1 GiB.
    entry.size = size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(size);
    entry.file_id = static_cast<uint64_t>(found.FileId.QuadPart);
    entry.creation_time = static_cast<uint64_t>(found.CreationTime.QuadPart);
    entry.last_write_time = static_cast<uint64_t>(found.LastWriteTime.QuadPart);
    entry.ambiguous = false;
    entry.short_name[0] = '\0';
    bool volume_name = copy_volume_short_name(alternate.c_str(), entry.short_name);
    // Comes after the volume's name so that it wins; `name_the_rest` passes these entries over.
    if (is_dot_name(name.c_str()))
        strcpy(entry.short_name, name[1] == L'.' ? ".." : ".");
    out->names.insert(out->names.end(), name.c_str(), name.c_str() + name.size() + 1);
    out->entries.push_back(entry);
    from_volume->push_back(volume_name);
}

// Where the file system cannot be named, as the more careful case.
static bool ids_are_places(HANDLE dir)
{
    wchar_t file_system[MAX_PATH + 1];
    if (!GetVolumeInformationByHandleW(dir, nullptr, 0, nullptr, nullptr, nullptr, file_system,
                                       MAX_PATH + 1))
        return true;
    return _wcsicmp(file_system, L"FAT") == 0 || _wcsicmp(file_system, L"FAT32") == 0 ||
           _wcsicmp(file_system, L"exFAT") == 0;
}

void close_win32_dir(win32_listing *listing)
{
    if (listing->handle != nullptr)
        CloseHandle(listing->handle);
    listing->handle = nullptr;
}

bool read_win32_dir(const std::wstring &dir, win32_listing *out)
{
    // After a false return the handle is null, but `entries` may still hold batches read before
    // the failure, not yet named or marked.
    close_win32_dir(out);
    out->names.clear();
    out->entries.clear();
    HANDLE handle = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    out->ids_are_places = ids_are_places(handle);
    // Each entry's file ID comes with its name, so that a later open by
    // name can be checked to have reached this entry.
    std::vector<uint64_t> buffer(64 * 1024 / sizeof(uint64_t));
    std::vector<bool> from_volume;
    // The restart class begins at the first entry; the loop then changes to the plain class,
    // without which each call would give the first batch again.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(handle, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(uint64_t)))) {
        kind = FileIdBothDirectoryInfo;
        const unsigned char *at = reinterpret_cast<const unsigned char *>(buffer.data());
        // Offsets run in bytes from the current record, and the last record's is 0, so a record is
        // added before its offset is tested.
        for (;;) {
            const FILE_ID_BOTH_DIR_INFO &found = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(at);
            add_entry(found, out, &from_volume);
            if (found.NextEntryOffset == 0)
                break;
            at += found.NextEntryOffset;
        }
    }
    // The loop ends on any failed call; only this error means that the directory was read to its
    // end.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        CloseHandle(handle);
        return false;
    }
    out->handle = handle;
    mark_ambiguous(out);
    name_the_rest(out, from_volume);
    return true;
}
