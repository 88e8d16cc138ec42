// A save file made by the sample-save tool in a temporary folder, opened on fake platform
// parts that record every file call, with a slot chosen.
#pragma once

#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "mksave_lib.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"
#include "save_test_support.hpp"

namespace savetest {

using Op = plat::fake::FaultyFiles::Op;
using Write = std::pair<int, int>; // 1-based position, byte

class SaveEditTest : public ::testing::Test {
  protected:
    support::World w{false};
    TempDir dir;
    std::string path = dir.file("slot.gsv");
    std::vector<std::uint8_t> image;

    // Writes the image and opens it with `slot` chosen; the record of calls starts afresh.
    void open_image(int slot) {
        ASSERT_TRUE(mksave::write_save_file(path, image));
        save::open_save_file(path);
        save::choose_slot(static_cast<std::int16_t>(slot));
        w.files.calls.clear();
        w.files.faults.clear();
    }
    std::vector<std::uint8_t> on_disk() const { return mksave::read_save_file(path); }
    std::vector<Write> writes() const {
        std::vector<Write> r;
        for (const auto& c : w.files.of(Op::Write))
            r.emplace_back(static_cast<int>(c.offset + 1), c.byte);
        return r;
    }
    // The image with these writes applied (growing it where one lies past the end).
    static std::vector<std::uint8_t> with(std::vector<std::uint8_t> img,
                                          const std::vector<Write>& ws) {
        for (auto [pos, b] : ws) {
            if (img.size() < static_cast<std::size_t>(pos)) img.resize(pos);
            img[pos - 1] = static_cast<std::uint8_t>(b);
        }
        return img;
    }
    void set_sum(int slot, mksave::Copy copy, int most, int middle, int least) {
        mksave::set_stored_sum(image, slot, copy,
                               static_cast<std::uint32_t>(most << 16 | middle << 8 | least));
    }
    std::optional<con::RunError> stop(const std::function<void()>& body) {
        return stop_key(w, body);
    }
};

} // namespace savetest
