# The program's catalogues: translations/lantern_LANG.ts are kept in the repository, the .qm
# files are built beside the program (build/translations, where it looks first) and installed
# under share/lantern/translations. `ninja lantern_lupdate` brings the .ts files up to date
# with the sources; the test Translations.CataloguesComplete fails when they are not.
set(LANTERN_LANGUAGES ja en)
set(LANTERN_TS_FILES)
foreach(language IN LISTS LANTERN_LANGUAGES)
  list(APPEND LANTERN_TS_FILES ${PROJECT_SOURCE_DIR}/translations/lantern_${language}.ts)
endforeach()
# Where the sources' texts are: the library's TranslateText and its marker are read as Qt's own.
set(LANTERN_LUPDATE_ARGUMENTS
  -locations none -extensions cpp,h -no-ui-lines
  -tr-function-alias translate+=TranslateText,QT_TRANSLATE_NOOP+=LANTERN_TRANSLATE_NOOP
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/examples)

set_source_files_properties(${LANTERN_TS_FILES} PROPERTIES OUTPUT_LOCATION ${CMAKE_BINARY_DIR}/translations)
qt_add_lrelease(lantern TS_FILES ${LANTERN_TS_FILES} NO_GLOBAL_TARGET
  QM_FILES_OUTPUT_VARIABLE LANTERN_QM_FILES)
install(FILES ${LANTERN_QM_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/lantern/translations COMPONENT l10n)

add_custom_target(lantern_lupdate
  COMMAND Qt6::lupdate ${LANTERN_LUPDATE_ARGUMENTS} -no-obsolete -ts ${LANTERN_TS_FILES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Bringing the catalogues up to date with the sources"
  VERBATIM)
