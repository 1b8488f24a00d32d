/* Tarnel.efi for AArch64: the ELF shared object that objcopy turns into a
   PE32+ image (pei-aarch64-little). Laid out for that conversion: address 0
   is the image base and belongs to the PE headers, so code starts at 0x1000;
   each PE section starts on a page; the writable data (read-only data too,
   and the zero-initialised data, which the loader would not clear) form one
   section; the dynamic relocations that start_aarch64.cpp applies stay
   inside the image. */
OUTPUT_FORMAT("elf64-littleaarch64")
OUTPUT_ARCH(aarch64)
ENTRY(_start)
SECTIONS
{
  . = 0;
  ImageBase = .;
  /* Kept out of the PE image; only the ELF needs them first. */
  .hash : { *(.hash) }
  .gnu.hash : { *(.gnu.hash) }
  . = ALIGN(4096);
  .text : {
    _text = .;
    *(.text)
    *(.text.*)
    . = ALIGN(16);
  }
  _etext = .;
  . = ALIGN(4096);
  .reloc : { KEEP(*(.reloc)) }
  . = ALIGN(4096);
  .data : {
    _data = .;
    *(.rodata*)
    *(.got.plt)
    *(.got)
    *(.data*)
    *(.sdata)
    *(.sbss)
    *(.scommon)
    *(.dynbss)
    *(.bss*)
    *(COMMON)
    . = ALIGN(16);
  }
  _edata = .;
  . = ALIGN(4096);
  .dynamic : { *(.dynamic) }
  . = ALIGN(4096);
  .rela : { *(.rela.dyn) *(.rela.data*) *(.rela.got) *(.rela.text*) *(.rela.rodata*) }
  . = ALIGN(4096);
  .dynsym : { *(.dynsym) }
  . = ALIGN(4096);
  .dynstr : { *(.dynstr) }
  /DISCARD/ : {
    *(.eh_frame)
    *(.note.GNU-stack)
    *(.note.gnu.property)
    *(.comment)
  }
}
