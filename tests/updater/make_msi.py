#!/usr/bin/env python3
"""Writes a Windows Installer package of one small file with wixl (msitools),
for the updater's tests:

    make_msi.py OUT VERSION [MANUFACTURER]
"""

import pathlib
import subprocess
import sys
import tempfile

SOURCE = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Vidloom" Language="1033" Version="{version}" Manufacturer="{manufacturer}"
           UpgradeCode="6a1f7c1e-2b0d-4c55-9a51-0e3a1d2b3c4d">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="a.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="Vidloom">
          <Component Id="Main" Guid="7b2e8d2f-3c1e-4d66-8b62-1f4b2e3c4d5e">
            <File Id="Readme" Source="readme.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="All" Level="1"><ComponentRef Id="Main"/></Feature>
  </Product>
</Wix>
"""


def main(argv):
    out, version = pathlib.Path(argv[1]).resolve(), argv[2]
    manufacturer = argv[3] if len(argv) > 3 else "Vidloom"
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder)
        (source / "readme.txt").write_text(f"Vidloom {version}\n")
        (source / "package.wxs").write_text(SOURCE.format(version=version, manufacturer=manufacturer))
        subprocess.run(["wixl", "-o", str(out), str(source / "package.wxs")], check=True, capture_output=True,
                       timeout=120)


if __name__ == "__main__":
    main(sys.argv)
