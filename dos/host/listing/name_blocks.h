// The host names of a directory listing, kept in blocks that never move: a
// thread may read a name added earlier while more are added, and a million
// names are never copied to grow.
#ifndef MORVEX_NAME_BLOCKS_H
#define MORVEX_NAME_BLOCKS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

class name_blocks {
public:
    static constexpr uint32_t no_room = 0xFFFFFFFF;

    // Adds `name` and its NUL, and right behind them `extra` with its NUL
    // where given; returns the offset of `name`, or no_room.
    uint32_t add(const char *name, const char *extra = nullptr)
    {
        size_t name_size = strlen(name) + 1;
        size_t extra_size = extra != nullptr ? strlen(extra) + 1 : 0;
        size_t size = name_size + extra_size;
        size_t block = end_ >> block_bits;
        if ((end_ & offset_mask) + size > block_size) {
            block++;
            end_ = block << block_bits;
        }
        if (block >= block_count || size > block_size)
            return no_room;
        if (!blocks_[block])
            blocks_[block].reset(new char[block_size]);
        char *at = blocks_[block].get() + (end_ & offset_mask);
        memcpy(at, name, name_size);
        if (extra_size != 0)
            memcpy(at + name_size, extra, extra_size);
        uint32_t offset = static_cast<uint32_t>(end_);
        end_ += size;
        return offset;
    }

    const char *at(uint32_t offset) const
    {
        return blocks_[offset >> block_bits].get() + (offset & offset_mask);
    }

    void clear()
    {
        for (std::unique_ptr<char[]> &block : blocks_)
            block.reset();
        end_ = 0;
    }

private:
    static constexpr unsigned block_bits = 20;
    static constexpr size_t block_size = size_t{1} << block_bits;
    static constexpr size_t offset_mask = block_size - 1;
    static constexpr size_t block_count = (size_t{1} << 32) >> block_bits;

    std::unique_ptr<char[]> blocks_[block_count];
    size_t end_ = 0;  // where the next name goes
};

#endif
