/* zem's functions by their zem_ names: zem/zem.h includes this with
 * ZEM_NO_SHORT_NAMES before its declarations (each short name becomes the
 * zem_ name) and with ZEM_NAMES_UNDO after them (the short names are the
 * application's again). The list is every function zem/zem.h links as
 * zem_NAME (ZEM_LINK); a test keeps the two the same. */
#ifndef ZEM_NAMES_UNDO
#define get zem_get
/* Object-like macros replace the bare word wherever it stands as a token, so a parameter, member
   or type called set is renamed too, not just a call. A header pulled in between this list and its
   undoing would have its own get, set, init or group rewritten. */
#define set zem_set
#define getb zem_getb
#define setb zem_setb
#define in_range zem_in_range
#define out_of_range zem_out_of_range
/* Macro names are case-sensitive: delay becomes zem_delay, while the slot names DELAY and
   KEY_DELAY that next_key uses beside it stay as they are. */
#define delay zem_delay
#define slen zem_slen
#define scopy zem_scopy
#define upper zem_upper
#define bbb zem_bbb
#define error_exit zem_error_exit
#define mono_colors zem_mono_colors
#define vf_at zem_vf_at
#define vf_setpos zem_vf_setpos
#define vf_pos zem_vf_pos
#define vf_row_start zem_vf_row_start
#define set_attr zem_set_attr
#define set_color zem_set_color
#define bright zem_bright
#define reverse zem_reverse
#define underline zem_underline
#define normal zem_normal
#define vf_putc zem_vf_putc
#define vf_putc_at zem_vf_putc_at
#define vf_putc_cursor zem_vf_putc_cursor
#define vf_peek zem_vf_peek
#define vf_space zem_vf_space
#define vf_puts zem_vf_puts
#define vf_puts_cursor zem_vf_puts_cursor
#define vf_puts_bright zem_vf_puts_bright
#define vf_puts_pad zem_vf_puts_pad
#define vf_repeat zem_vf_repeat
#define vf_blanks zem_vf_blanks
#define vf_clear_eol zem_vf_clear_eol
#define vf_cls zem_vf_cls
#define vf_newline zem_vf_newline
#define vf_newlines zem_vf_newlines
#define vf_putnum zem_vf_putnum
#define vf_putnum_right zem_vf_putnum_right
#define vf_putbits zem_vf_putbits
#define vf_more zem_vf_more
#define any_key_text zem_any_key_text
#define vf_cursor zem_vf_cursor
#define vf_cursor_pos zem_vf_cursor_pos
#define vf_where zem_vf_where
#define save_state zem_save_state
#define restore_state zem_restore_state
#define vf_box zem_vf_box
#define vf_line zem_vf_line
#define vf_clear_rows zem_vf_clear_rows
#define clear_work_area zem_clear_work_area
#define vf_ruler zem_vf_ruler
#define vf_char_chart zem_vf_char_chart
#define vf_save zem_vf_save
#define vf_restore zem_vf_restore
#define vf_save_screen zem_vf_save_screen
#define vf_restore_screen zem_vf_restore_screen
#define vf_restore_cell zem_vf_restore_cell
#define vf_restore_rows zem_vf_restore_rows
#define clear_keys zem_clear_keys
#define read_shift zem_read_shift
#define read_key zem_read_key
/* Modes 0 to 2 wait; another mode returns 0 at once. Mode 0 also returns when the shift flags
   change. Mode 2 passes over codes 32 to 47 and 58 to 127 unless the key equals CLEAR_KEY, so 'A'
   (65) keeps it waiting and '5' (53) ends it. */
#define wait_key_raw zem_wait_key_raw
#define show_keys zem_show_keys
#define ask_yn zem_ask_yn
/* Can return to its caller: when NO_EXIT is set, or when ASK_EXIT is set and the question is
   answered N, in which case COLOR is put back first. */
#define exit_to_dos zem_exit_to_dos
/* Takes up to 60 characters, which with the closing zero fill the 61-byte buffer; a longer string
   goes to error_exit. next_key then hands out one character per call, translating some, such as
   '!' to 13. */
#define store_keys zem_store_keys
#define next_key zem_next_key
/* The five mouse services first drain the reports still waiting, so their answers include input no
   key wait has taken yet. */
#define mouse_reset zem_mouse_reset
#define mouse_state zem_mouse_state
/* Buttons run from 0 to 2; another number returns 0 and leaves row and col unwritten. Asking
   zeroes that button's count, so a second call reports only newer presses. */
#define mouse_presses zem_mouse_presses
#define mouse_releases zem_mouse_releases
/* The sum is held to -32767..32767 and then zeroed: 40000 steps come back as 32767 and the rest is
   dropped. */
#define mouse_wheel zem_mouse_wheel
/* Declarations depend on order: option needs a group before it, and init and leave attach to
   whichever of group or option was declared last. */
#define group zem_group
/* An apostrophe marks the hot letter: "Sa'v'e" is shown as "Save" with V hot at position 2. */
#define option zem_option
/* Ignored directly after group, as default_opt is; it takes effect once an option has been
   declared. */
#define funct zem_funct
#define init zem_init
#define leave zem_leave
#define default_opt zem_default_opt
#define help zem_help
#define exit_funct zem_exit_funct
#define current_option zem_current_option
#define next_option zem_next_option
#define show_option zem_show_option
#define reset_options zem_reset_options
#define hot_duplicate zem_hot_duplicate
#define no_funct zem_no_funct
#define not_assigned zem_not_assigned
#define show_op zem_show_op
#define show_fa zem_show_fa
#define option_bar zem_option_bar
#define bar_item zem_bar_item
#define pull_down zem_pull_down
#define pull_item zem_pull_item
#define status_alt zem_status_alt
#define status_esc zem_status_esc
#define bar_select zem_bar_select
#define pull_select zem_pull_select
#define monitor zem_monitor
#define wait_shift zem_wait_shift
/* Only whole tokens match, so wait_key leaves wait_key_raw alone and the order of the entries does
   not matter. */
#define wait_key zem_wait_key
#define wait_digit zem_wait_digit
#define option_loop zem_option_loop
#define input_field zem_input_field
#define input_int zem_input_int
#define input_long zem_input_long
#define field_check zem_field_check
#define digits_value zem_digits_value
#define form_begin zem_form_begin
#define field_is zem_field_is
#define form_next zem_form_next
#define field_wrap zem_field_wrap
#define bump zem_bump
#define form_text zem_form_text
#define form_int zem_form_int
#define form_long zem_form_long
#define field_begin zem_field_begin
#define field_show zem_field_show
#define field_end zem_field_end
#define input_amount zem_input_amount
#define put_amount zem_put_amount
/* A name added here needs its #undef in the other half, or the short name stays a macro in the
   application's source. */
#define form_amount zem_form_amount
#else
#undef get
#undef set
#undef getb
#undef setb
#undef in_range
#undef out_of_range
#undef delay
#undef slen
#undef scopy
#undef upper
#undef bbb
#undef error_exit
#undef mono_colors
#undef vf_at
#undef vf_setpos
#undef vf_pos
#undef vf_row_start
#undef set_attr
#undef set_color
#undef bright
#undef reverse
#undef underline
#undef normal
#undef vf_putc
#undef vf_putc_at
#undef vf_putc_cursor
#undef vf_peek
#undef vf_space
#undef vf_puts
#undef vf_puts_cursor
#undef vf_puts_bright
#undef vf_puts_pad
#undef vf_repeat
#undef vf_blanks
#undef vf_clear_eol
#undef vf_cls
#undef vf_newline
#undef vf_newlines
#undef vf_putnum
#undef vf_putnum_right
#undef vf_putbits
#undef vf_more
#undef any_key_text
#undef vf_cursor
#undef vf_cursor_pos
#undef vf_where
#undef save_state
#undef restore_state
#undef vf_box
#undef vf_line
#undef vf_clear_rows
#undef clear_work_area
#undef vf_ruler
#undef vf_char_chart
#undef vf_save
#undef vf_restore
#undef vf_save_screen
#undef vf_restore_screen
#undef vf_restore_cell
#undef vf_restore_rows
#undef clear_keys
#undef read_shift
#undef read_key
#undef wait_key_raw
#undef show_keys
#undef ask_yn
#undef exit_to_dos
#undef store_keys
#undef next_key
#undef mouse_reset
#undef mouse_state
#undef mouse_presses
#undef mouse_releases
#undef mouse_wheel
#undef group
#undef option
#undef funct
#undef init
#undef leave
#undef default_opt
#undef help
#undef exit_funct
#undef current_option
#undef next_option
#undef show_option
#undef reset_options
#undef hot_duplicate
#undef no_funct
#undef not_assigned
#undef show_op
#undef show_fa
#undef option_bar
#undef bar_item
#undef pull_down
#undef pull_item
#undef status_alt
#undef status_esc
#undef bar_select
#undef pull_select
#undef monitor
#undef wait_shift
#undef wait_key
#undef wait_digit
#undef option_loop
#undef input_field
#undef input_int
#undef input_long
#undef field_check
#undef digits_value
#undef form_begin
#undef field_is
#undef form_next
#undef field_wrap
#undef bump
#undef form_text
#undef form_int
#undef form_long
#undef field_begin
#undef field_show
#undef field_end
#undef input_amount
#undef put_amount
#undef form_amount
#endif
