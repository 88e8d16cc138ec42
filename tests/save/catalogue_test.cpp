/*
 * Checks the two steps from a stored item code to its catalogue number and on to a 20-character
 * name field, with the catalogue filled before each test.
 */
#include <gtest/gtest.h>
#include <string>

#include "save/catalogue.hpp"

namespace {

// The name must fit in 20 characters: a longer one would make the unsigned subtraction wrap round.
std::string padded(const std::string& name) {
    return name + std::string(20 - name.size(), ' ');
}

class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override { save::fill_catalogue(); }
};

TEST_F(Catalogue, StoredCodesShowTheirNames) {
    // The top bit of a code does not count: 145 - 128 = 17 is monomate again, and 128 comes down
    // to 0, which has no name.
    struct Case {
        int code;
        const char* name; // nullptr: no name
    } cases[] = {
        {17, "monomate"},
        {145, "monomate"},
        {0, nullptr},
        {128, nullptr},
        {255, "H"},
        {254, "T"},
        {1, "small key"},
        {129, "small key"},
        {127, "H"},
        {81, "truth sleeves"},
        {123, "prison cloths"},
        {42, "mogic cap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int number = save::catalogue_number(static_cast<save::ItemCode>(c.code));
        if (!c.name) {
            EXPECT_EQ(number, 0);
        } else {
            ASSERT_NE(number, 0);
            EXPECT_EQ(save::item_name(number), padded(c.name));
        }
    }
}

TEST_F(Catalogue, SmallKeyIsFilledWithElevenBlanks) {
    EXPECT_EQ(save::item_name(1), "small key           ");
}

TEST_F(Catalogue, EveryNamedEntryIsAFullFieldOfPrintableText) {
    for (int n = 1; n <= 127; ++n) {
        SCOPED_TRACE(n);
        std::string_view f = save::item_name(n);
        // Asserted, not just expected, because front() on an empty view is undefined.
        ASSERT_EQ(f.size(), 20u);
        EXPECT_NE(f.front(), ' ');
        for (char c : f) EXPECT_TRUE(c >= 32 && c < 127);
    }
}

TEST_F(Catalogue, NumbersPastTheListAreTwentyEmptyCells) {
    for (int n : {128, 129}) EXPECT_EQ(save::item_name(n), std::string(20, '\0'));
    // Never looked up by the dialogue; must not read outside the table either.
    for (int n : {0, 130, -1}) EXPECT_EQ(save::item_name(n), std::string(20, '\0'));
}

} // namespace
