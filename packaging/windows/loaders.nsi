; The Windows installer of both programs, made by scripts/windows-release.sh:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0-3-g1a2b3c4d5e6f -DVERSION_QUAD=1.0.0.0 -DFOLDER=<the release folder>
;            -DINSTALL_LIST=<File lines> -DUNINSTALL_LIST=<Delete lines>
;            -DOUTFILE=<setup.exe> loaders.nsi
; Per-machine, into Program Files\Loaders; silent with /S, installing and
; removing alike. The installer asks for its language, English or Russian,
; offering the one the installed version was given, else Windows' display
; language; /LANG=en or /LANG=ru chooses it without asking (also with /S).
; The programs' Start menu shortcuts are named in that language and start
; the programs in it (--lang), and the uninstaller speaks it.

Unicode true
; A 64-bit installer for 64-bit programs: it runs where they do, in the native
; views of Program Files and of the registry.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Loaders"
!define PUBLISHER "The STM_Tavro_Loader and Quellan_Loader authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The shortcuts' names: the windows' titles in each language.
!define AUTOPILOT_TITLE_EN "Tavro Autopilot — Autopilot Firmware Loader"
!define AUTOPILOT_TITLE_RU "Tavro Autopilot — Загрузчик ПО автопилота"
!define TRANSMITTER_TITLE_EN "Brenvik i6 — Firmware Loader"
!define TRANSMITTER_TITLE_RU "Brenvik i6 — Загрузчик прошивки"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!define MUI_ICON "${FOLDER}\STM_Tavro_Loader.ico"
!define MUI_UNICON "${FOLDER}\STM_Tavro_Loader.ico"
!define MUI_ABORTWARNING
; The language chosen is kept with the installation, for the uninstaller and
; as the next installer's first offer.
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "Language"
!define MUI_LANGDLL_ALWAYSSHOW

!insertmacro MUI_PAGE_LICENSE "${FOLDER}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used where Windows speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_RESERVEFILE_LANGDLL

LangString AUTOPILOT_TITLE ${LANG_ENGLISH} "${AUTOPILOT_TITLE_EN}"
LangString AUTOPILOT_TITLE ${LANG_RUSSIAN} "${AUTOPILOT_TITLE_RU}"
LangString TRANSMITTER_TITLE ${LANG_ENGLISH} "${TRANSMITTER_TITLE_EN}"
LangString TRANSMITTER_TITLE ${LANG_RUSSIAN} "${TRANSMITTER_TITLE_RU}"
; What the programs' --lang takes.
LangString PROGRAM_LANGUAGE ${LANG_ENGLISH} "en"
LangString PROGRAM_LANGUAGE ${LANG_RUSSIAN} "ru"

LangString LANGUAGE_OPTION ${LANG_ENGLISH} "/LANG=$R1: the installer speaks en (English) or ru (Russian)."
LangString LANGUAGE_OPTION ${LANG_RUSSIAN} "/LANG=$R1: установщик говорит на языках en (английский) и ru (русский)."
LangString RUNNING ${LANG_ENGLISH} "$R0 is running from $INSTDIR. Close it, then run this again."
LangString RUNNING ${LANG_RUSSIAN} "Программа $R0 запущена из папки $INSTDIR. Закройте её и запустите это снова."

; Stops with a plain message (exit code 2 when silent) while one of the
; programs runs from $INSTDIR: Windows refuses to open a running program's
; file for writing, so neither its files nor the uninstaller's are touched.
!macro REFUSE_WHILE_RUNNING un
Function ${un}refuse_while_running
    ${ForEach} $R1 0 3 + 1
        ${Select} $R1
            ${Case} 0
                StrCpy $R0 "STM_Tavro_Loader.exe"
            ${Case} 1
                StrCpy $R0 "Quellan_Loader.exe"
            ${Case} 2
                StrCpy $R0 "tavro-flash.exe"
            ${CaseElse}
                StrCpy $R0 "quellan-flash.exe"
        ${EndSelect}
        ${If} ${FileExists} "$INSTDIR\$R0"
            ClearErrors
            FileOpen $R2 "$INSTDIR\$R0" a
            ${If} ${Errors}
                MessageBox MB_OK|MB_ICONSTOP "$(RUNNING)" /SD IDOK
                SetErrorLevel 2
                Quit
            ${EndIf}
            FileClose $R2
        ${EndIf}
    ${Next}
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

Function .onInit
    SetShellVarContext all
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/LANG=" $R1
    ${If} ${Errors}
        !insertmacro MUI_LANGDLL_DISPLAY
    ${ElseIf} $R1 == "en"
        StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${ElseIf} $R1 == "ru"
        StrCpy $LANGUAGE ${LANG_RUSSIAN}
    ${Else}
        MessageBox MB_OK|MB_ICONSTOP "$(LANGUAGE_OPTION)" /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    ; An update goes where the installed version is, unless /D says otherwise.
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 != ""
    ${AndIf} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
        StrCpy $INSTDIR $R0
    ${EndIf}
FunctionEnd

Section "${PRODUCT}" SECTION_PROGRAMS
    Call refuse_while_running
    ; An older version is removed first by its own uninstaller, so that none
    ; of its files outlives it; the uninstaller, kept by _?=, goes after it.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
        Delete "$INSTDIR\uninstall.exe"
    ${EndIf}

    !include "${INSTALL_LIST}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\$(AUTOPILOT_TITLE).lnk" "$INSTDIR\STM_Tavro_Loader.exe" \
        "--lang $(PROGRAM_LANGUAGE)"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\$(TRANSMITTER_TITLE).lnk" "$INSTDIR\Quellan_Loader.exe" \
        "--lang $(PROGRAM_LANGUAGE)"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\STM_Tavro_Loader.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ; Also when silent, which shows no page to save it.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Language" $LANGUAGE
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize ${SECTION_PROGRAMS} $R0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R0
SectionEnd

Function un.onInit
    SetShellVarContext all
    !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Uninstall"
    Call un.refuse_while_running
    ; Only what was installed goes: files of the person's own (firmware
    ; beside the programs) stay, and so does their folder.
    !include "${UNINSTALL_LIST}"
    ; Under either language's names, whichever this installation used.
    Delete "$SMPROGRAMS\${PRODUCT}\${AUTOPILOT_TITLE_EN}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\${AUTOPILOT_TITLE_RU}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\${TRANSMITTER_TITLE_EN}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\${TRANSMITTER_TITLE_RU}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
