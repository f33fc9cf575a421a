"""The resources of the built vidloom.exe, read back with pefile: the icon
group, the version block and the manifest, each value as the program ships it.

    VIDLOOM_EXE=build-windows/vidloom.exe python3 -m unittest -v test_resources
"""
import os
import struct
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

ENGLISH_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_SIZES = [16, 24, 32, 48, 64, 72, 96, 128, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"


def load_resources(pe):
    """{type: {id: {language: bytes}}} of every resource in the file."""
    table = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                table.setdefault(kind.id, {}).setdefault(name.id, {})[language.id] = data
    return table


class ExecutableResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(os.environ["VIDLOOM_EXE"])
        cls.resources = load_resources(cls.pe)

    def only(self, kind, ident):
        by_language = self.resources[kind][ident]
        self.assertEqual(list(by_language), [ENGLISH_US], f"languages of resource {kind}/{ident}")
        return by_language[ENGLISH_US]

    def test_a_64_bit_windows_gui_program_with_three_kinds_of_resources(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(sorted(self.resources), [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST])
        self.assertEqual(list(self.resources[RT_GROUP_ICON]), [32512])
        self.assertEqual(list(self.resources[RT_VERSION]), [1])
        self.assertEqual(list(self.resources[RT_MANIFEST]), [1])

    def test_the_icon_group_holds_nine_32_bit_images(self):
        group = self.only(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 9))
        self.assertEqual(len(group), 6 + 14 * count)
        self.assertEqual(sorted(self.resources[RT_ICON]), list(range(1, 10)))
        for index, size in enumerate(ICON_SIZES):
            with self.subTest(size=size):
                width, height, colours, _, planes, bits, length, ident = struct.unpack_from(
                    "<BBBBHHIH", group, 6 + 14 * index)
                self.assertEqual(ident, index + 1)
                self.assertEqual((width or 256, height or 256), (size, size))
                self.assertEqual((colours, planes, bits), (0, 1, 32))
                image = self.only(RT_ICON, ident)
                self.assertEqual(length, len(image))
                if size == 256:
                    self.assert_png(image, size)
                else:
                    self.assert_bitmap_with_alpha(image, size)

    def assert_png(self, image, size):
        self.assertTrue(image.startswith(PNG_SIGNATURE), "the 256-pixel image is a PNG")
        width, height, depth, colour = struct.unpack_from(">IIBB", image, 16)
        self.assertEqual((width, height, depth, colour), (size, size, 8, 6), "8-bit RGBA")

    def assert_bitmap_with_alpha(self, image, size):
        header = struct.unpack_from("<IiiHHI", image)
        self.assertEqual(header, (40, size, 2 * size, 1, 32, 0), "BITMAPINFOHEADER, 32 bits, uncompressed")
        mask_stride = ((size + 31) // 32) * 4
        self.assertEqual(len(image), 40 + size * size * 4 + size * mask_stride)
        alphas = {image[40 + 4 * i + 3] for i in range(size * size)}
        self.assertIn(0, alphas, "a transparent background")
        self.assertIn(255, alphas, "opaque artwork")

    def test_the_fixed_version_part(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010002, 0x00020000), "1.2.2.0")
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010002, 0x00020000), "1.2.2.0")
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x00040004, "VOS_NT_WINDOWS32")
        self.assertEqual(fixed.FileType, 1, "VFT_APP")
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))
        self.only(RT_VERSION, 1)

    def test_the_string_table_holds_exactly_four_entries(self):
        infos = {entry.Key: entry for entry in self.pe.FileInfo[0]}
        self.assertEqual(sorted(infos), [b"StringFileInfo", b"VarFileInfo"])
        tables = infos[b"StringFileInfo"].StringTable
        self.assertEqual([table.LangID for table in tables], [b"000004b0"])
        self.assertEqual(list(tables[0].entries.items()), [
            (b"ProductVersion", b"1.2.2"),
            (b"ProductName", b"Vidloom"),
            (b"FileDescription", b"Vidloom"),
            (b"FileVersion", b"1.2.2"),
        ])

    def test_the_translation_list_holds_one_pair(self):
        infos = {entry.Key: entry for entry in self.pe.FileInfo[0]}
        variables = infos[b"VarFileInfo"].Var
        self.assertEqual(len(variables), 1)
        self.assertEqual(variables[0].entry, {b"Translation": "0x0000 0x04b0"})
        # The raw value: one language and code page pair, 0x0000 then 0x04B0.
        block = self.only(RT_VERSION, 1)
        at = block.find("Translation".encode("utf-16-le"))
        value_at = (at + len("Translation\0".encode("utf-16-le")) + 3) & ~3
        self.assertEqual(block[value_at:value_at + 4], struct.pack("<HH", 0x0000, 0x04B0))

    def test_the_manifest_asks_only_for_common_controls_6(self):
        root = ElementTree.fromstring(self.only(RT_MANIFEST, 1))
        self.assertEqual(root.tag, ASSEMBLY + "assembly")
        self.assertEqual(root.attrib, {"manifestVersion": "1.0"})
        self.assertEqual([child.tag for child in root], [ASSEMBLY + "dependency"])
        dependency = root[0]
        self.assertEqual([child.tag for child in dependency], [ASSEMBLY + "dependentAssembly"])
        identities = list(dependency[0])
        self.assertEqual([child.tag for child in identities], [ASSEMBLY + "assemblyIdentity"])
        self.assertEqual(identities[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })


if __name__ == "__main__":
    unittest.main()
