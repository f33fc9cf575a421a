# Completes the Upgrade table of a package wixl made from vidloom.wxs: wixl
# leaves out IncludeMaximum, so the version being installed would not replace
# an installed build of the same product version (1.3.0-rc.1, then 1.3.0) and
# both would stay installed. Sets that row's attributes to IncludeMinimum |
# IncludeMaximum (0x100 | 0x200):
#   cmake -DMSI=vidloom.msi -DMSIINFO=msiinfo -DMSIBUILD=msibuild -P msi_upgrade_table.cmake
execute_process(COMMAND ${MSIINFO} export ${MSI} Upgrade OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msiinfo cannot read the Upgrade table of ${MSI}")
endif()
set(row "\t256\t\tWIX_UPGRADE_DETECTED")
string(FIND "${table}" "${row}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the Upgrade table of ${MSI} has no row WIX_UPGRADE_DETECTED with attributes 256:\n${table}")
endif()
string(REPLACE "${row}" "\t768\t\tWIX_UPGRADE_DETECTED" table "${table}")
get_filename_component(folder ${MSI} DIRECTORY)
file(WRITE ${folder}/Upgrade.idt "${table}")
execute_process(COMMAND ${MSIBUILD} ${MSI} -i ${folder}/Upgrade.idt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild cannot write the Upgrade table of ${MSI}")
endif()
