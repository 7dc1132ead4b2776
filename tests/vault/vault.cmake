# The vault object, its JSON form and its saves.
tv_add_test(NAME test_vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vault.cpp
  LIBS tv_vault LABELS unit)
# A fixed zone with summer time, so local times in gaps and folds are known.
tv_add_test(NAME test_vault_json
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vault_json.cpp
  LIBS tv_vault LABELS unit
  ENV "TZ=CET-1CEST,M3.5.0,M10.5.0/3")
tv_add_test(NAME test_vault_slow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vault_slow.cpp
  LIBS tv_vault LABELS unit slow TIMEOUT 900)
# Moving the vault's file to another place.
tv_add_test(NAME test_vaultmove
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vaultmove.cpp
  LIBS tv_vault LABELS unit)
