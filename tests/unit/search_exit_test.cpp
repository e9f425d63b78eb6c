// A process may end in the middle of a search of a big directory, while the
// calls for the entries ahead still run on threads: it ends as asked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "services.h"

TEST(SearchExit, EndsWhileThreadsWorkAhead)
{
    char dir[] = "/tmp/morvex-exit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (int i = 0; i < 2000; i++)
        close(open((std::string(dir) + "/F" + std::to_string(i) + ".TXT").c_str(),
                   O_CREAT | O_WRONLY, 0644));
    std::string pattern = std::string(dir) + "/*.*";
    EXPECT_EXIT(
        {
            char name[found_name_size];
            uint16_t size[2];
            find_entry(pattern.c_str(), name, size, 0x00FF, 0);
            find_entry(pattern.c_str(), name, size, 0x00FF, 1);
            exit(3);
        },
        testing::ExitedWithCode(3), "");
    system(("rm -rf " + std::string(dir)).c_str());
}
