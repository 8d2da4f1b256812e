/* Code that a call rarely runs (GCC's .text.unlikely: error paths, the check,
   the sysop's tools) goes after the rest, not before it: the procedure linkage
   table and the code run at start share the first pages of the program, and
   the kernel maps the program 64 kB around each page it runs. */
SECTIONS
{
  .text.cold : { *(.text.unlikely .text.*_unlikely .text.unlikely.*) }
}
INSERT AFTER .text;
