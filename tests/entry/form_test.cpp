// Form fields and the form loop: first pass, editing order, Up and wrap.
#include <string>
#include <vector>

#include "entry/entry_test.h"

namespace zem::entry_test {
namespace {

using FormTest = EntryTest;

// The form loop the way an application writes it, with a record of every
// field edited (not shown) in order.
struct FiveFieldForm {
  char name[11] = "Ann";
  char age[4] = " 30";
  char check[7] = "34512";
  char note[9] = "hello";
  char amount[12] = "12345 ";
  std::vector<int> edited;
  std::vector<std::string> first_pass;  // rows 3, 5, 7, 9, 11 after the first pass
  std::size_t keys_left_after_first_pass = 0;

  void field(int n) {
    if (get(FIRST_PASS) == 0) edited.push_back(n);
  }
  void run(const HeadlessConsole& con) {
    form_begin();
    for (int pass = 1;; ++pass) {
      if (field_is(1)) field(1), form_text(3, 5, "Name:   ", name, 10);
      if (field_is(2)) field(2), form_int(5, 5, "Age:", age, 3, 1, 120, 5, 14);
      if (field_is(3)) field(3), form_long(7, 5, "Check:", check, 6, 100, 999998, 7, 14);
      if (field_is(4)) field(4), form_text(9, 5, "Note:", note, 8, 9, 14);
      if (field_is(5)) field(5), form_amount(11, 5, "Amount:", amount, 11, 14);
      form_next(1);
      if (pass == 1) {
        for (int row = 3; row <= 11; row += 2)
          first_pass.push_back(con.row_text(row).substr(4, 24));
        keys_left_after_first_pass = con.pending();
      }
    }
  }
};

TEST_F(FormTest, FiveFieldFormFirstPassEditingUpWrapAndClear) {
  keys(
      "<Up>"        // field 1: Up stays on field 1
      "Bob<Enter>"  // field 1 takes "Bob"
      "42<Enter>"   // field 2 takes " 42"
      "<Up>"        // field 3 left unchanged, back to field 2
      "<Enter>"     // field 2 kept as it is
      "*"           // field 3 cleared
      "<Down>"      // field 4 kept
      "9<Enter>");  // field 5 takes the amount, then wrap to field 1
  FiveFieldForm form;
  std::size_t all_keys = 0;
  run([&] {
    all_keys = con.pending();
    form.run(con);
  });

  // First pass: every label and value once, in the current colour, with no
  // key read; the form counted its five fields.
  EXPECT_EQ(form.keys_left_after_first_pass, all_keys);
  EXPECT_EQ(form.first_pass, (std::vector<std::string>{
                                 "Name:    Ann            ",
                                 "Age:      30            ",
                                 "Check:   34512          ",
                                 "Note:    hello          ",
                                 "Amount:         123.45  ",
                             }));
  EXPECT_EQ(get(LAST_FIELD), 5);
  EXPECT_EQ(get(FIRST_FIELD), 1);

  EXPECT_EQ(form.edited, (std::vector<int>{1, 1, 2, 3, 2, 3, 4, 5, 1}));
  EXPECT_STREQ(form.name, "Bob");
  EXPECT_STREQ(form.age, " 42");
  EXPECT_STREQ(form.check, "");
  EXPECT_STREQ(form.note, "hello");
  EXPECT_STREQ(form.amount, "123459 ");

  // Now editing field 1 again: bright label, blank input area in C_INPUT;
  // the others show their values in C_NORMAL.
  EXPECT_EQ(attrs(3, 5, 8), std::string(8, '\x1F'));
  EXPECT_EQ(text(3, 14, 10), std::string(10, ' '));
  EXPECT_EQ(attrs(3, 14, 10), std::string(10, '\x70'));
  EXPECT_EQ(text(5, 5, 12), "Age:      42");
  EXPECT_EQ(text(7, 5, 16), "Check:          ");
  EXPECT_EQ(text(9, 14, 5), "hello");
  EXPECT_EQ(text(11, 14, 14), "     1,234.59 ");
  for (int row = 5; row <= 11; row += 2) EXPECT_EQ(attrs(row, 5, 4), std::string(4, '\x17')) << row;
}

TEST_F(FormTest, EditingStartsAndWrapsAtTheFirstFieldGiven) {
  keys("<Enter><Enter>xy<Enter><Up>");
  std::vector<int> edited;
  char buf[5][3] = {"a", "b", "c", "d", "e"};
  run([&] {
    form_begin();
    for (;;) {
      for (int n = 1; n <= 5; ++n) {
        if (!field_is(n)) continue;
        if (get(FIRST_PASS) == 0) edited.push_back(n);
        form_text(2 + n, 5, "F:", buf[n - 1], 2);
      }
      form_next(2);
    }
  });
  // 2, 3, 4 (filled by "xy" without Enter), 5, wrap to 2; Up on field 2
  // gives field 1, which lies within the form.
  EXPECT_EQ(edited, (std::vector<int>{2, 3, 4, 5, 2, 1}));
  EXPECT_STREQ(buf[3], "xy");
  EXPECT_STREQ(buf[1], "b");
  EXPECT_EQ(get(FIRST_FIELD), 2);
}

TEST_F(FormTest, InputAreaAtTheSecondColumnBehindTheLabel) {
  keys("Jo");
  char name[45] = "Maria";
  std::string first_pass;
  run([&] {
    form_begin();
    for (;;) {
      if (field_is(1)) form_text(9, 9, "Enter name: ", name, 44);
      form_next(1);
      if (first_pass.empty()) first_pass = text(9, 9, 20);
    }
  });
  EXPECT_EQ(first_pass, "Enter name:  Maria  ");
  // Editing: the area of 44 cells from column 22 in C_INPUT, and not one
  // more.
  EXPECT_EQ(text(9, 22, 3), "Jo ");
  EXPECT_EQ(attrs(9, 22, 44), std::string(44, '\x70'));
  EXPECT_EQ(con.attr_at(9, 66), 0x17);
}

TEST_F(FormTest, FieldWrapKeepsFieldWithinTheForm) {
  const struct {
    int field, first, last, after;
  } cases[] = {
      {0, 2, 5, 1}, {-3, 2, 5, 1}, {3, 2, 5, 3}, {5, 2, 5, 5}, {6, 2, 5, 2}, {1000, 1, 13, 1},
  };
  run([&] {
    for (const auto& c : cases) {
      set(FIELD, c.field);
      set(FIRST_FIELD, c.first);
      set(LAST_FIELD, c.last);
      field_wrap();
      EXPECT_EQ(get(FIELD), c.after) << c.field;
    }
  });
}

TEST_F(FormTest, IntegerFormFieldReturnsRightAlignedText) {
  keys("7<Enter>");
  char buf[4] = "123";
  run([&] {
    set(FIELD, 1);
    set(FIRST_FIELD, 1);
    set(LAST_FIELD, 1);
    form_int(5, 5, "N:", buf, 3, 1, 999, 5, 10);
  });
  EXPECT_STREQ(buf, "  7");
  EXPECT_EQ(get(NUMBER), 7);
  EXPECT_EQ(get(FIELD), 2);
  EXPECT_EQ(text(5, 10, 3), "  7");
}

}  // namespace
}  // namespace zem::entry_test
