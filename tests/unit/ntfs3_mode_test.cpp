// The file mask an ntfs3 mount was given, read from its line of mountinfo.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include "ntfs3_mode.h"

// Each row hands one line to ntfs3_fmask_in_mountinfo_line, which has to match the device and the
// file system type before it takes an octal fmask from the options after the separator.
TEST(Ntfs3Mode, FileMaskOfTheMount)
{
    // This is the 254:0 in the third field of the rows; 254:16 shares the major number and must
    // still be turned down.
    const dev_t vda = makedev(254, 0);
    struct {
        const char *what;
        const char *line;
        bool found;
        // Octal, like the option's text: fmask=0133 must come out as 0133, which is 91 in decimal.
        // Where found is false, the 0 only fills the row.
        mode_t fmask;
    } cases[] = {
        {"umask=022 shows as both masks",
         "30 1 254:0 / /ntfs rw,relatime - ntfs3 /dev/vda rw,uid=0,gid=0,fmask=0022,dmask=0022,"
         "iocharset=utf8", true, 022},
        {"fmask=0: every bit", "30 1 254:0 / /ntfs rw - ntfs3 /dev/vda rw,uid=0,gid=0,fmask=0000",
         true, 0},
        {"the last option", "30 1 254:0 / /ntfs rw - ntfs3 /dev/vda rw,dmask=0077,fmask=0133",
         true, 0133},
        {"optional fields before the separator",
         "30 1 254:0 / /ntfs rw shared:1 master:2 - ntfs3 /dev/vda rw,fmask=0027", true, 027},
        {"a default mount names no mask: the mounter's umask, unknown",
         "30 1 254:0 / /ntfs rw,relatime - ntfs3 /dev/vda rw,uid=0,gid=0,iocharset=utf8", false, 0},
        {"another device", "30 1 254:16 / /ntfs rw - ntfs3 /dev/vdb rw,fmask=0022", false, 0},
        {"another file system", "30 1 254:0 / /fat rw - vfat /dev/vda rw,fmask=0022", false, 0},
        {"a file system whose name begins alike",
         "30 1 254:0 / /n rw - ntfs3x /dev/vda rw,fmask=0022", false, 0},
        {"dmask alone", "30 1 254:0 / /ntfs rw - ntfs3 /dev/vda rw,dmask=0022", false, 0},
        {"a mask that is not octal", "30 1 254:0 / /ntfs rw - ntfs3 /dev/vda rw,fmask=0089", false, 0},
        {"a mount point with a blank, escaped",
         "30 1 254:0 / /my\\040disk rw - ntfs3 /dev/vda rw,fmask=0002", true, 02},
        {"no separator", "30 1 254:0 / /ntfs rw ntfs3 /dev/vda rw,fmask=0022", false, 0},
        {"a cut line", "30 1 254:0", false, 0},
    };
    for (const auto &c : cases) {
        // No row expects 0777, so a call that returns true without storing a mask fails below,
        // even for fmask=0000.
        mode_t fmask = 0777;
        EXPECT_EQ(ntfs3_fmask_in_mountinfo_line(c.line, vda, &fmask), c.found) << c.what;
        if (c.found)
            EXPECT_EQ(fmask, c.fmask) << c.what;
    }
}
