<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DemoMenu</name>
    <message>
        <location filename="../demo/main.cpp" line="+56"/>
        <source>&amp;Demo</source>
        <translation>&amp;Demo</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Unplug the Module</source>
        <translation>Modul &amp;abziehen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Plug the Module In</source>
        <translation>Modul an&amp;stecken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Swap for Another Module</source>
        <translation>Gegen anderes Modul &amp;tauschen</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Demo</source>
        <translation>Demo</translation>
    </message>
</context>
<context>
    <name>LineCounts</name>
    <message>
        <location filename="../station/LineCounts.cpp" line="+72"/>
        <source>Yield %1</source>
        <translation>Ausbeute %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Yield %1 %</source>
        <translation>Ausbeute %1 %</translation>
    </message>
    <message>
        <location line="+8"/>
        <location line="+1"/>
        <source>%1 units/h</source>
        <translation>%1 Geräte/h</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Passed %1 · Failed %2 · %3 · %4</source>
        <translation>Bestanden %1 · Fehlgeschlagen %2 · %3 · %4</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../app/MainWindow.ui" line="+38"/>
        <source>Select Serial Port:</source>
        <translation>Serielle Schnittstelle:</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Serial port</source>
        <translation>Serielle Schnittstelle</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Configuration and firmware update pages</source>
        <translation>Seiten für Konfiguration und Firmware-Update</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Configuration</source>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Configuration values</source>
        <translation>Konfigurationswerte</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware version</source>
        <translation>Firmware-Version</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Radio ID:</source>
        <translation>Funk-ID:</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Radio ID</source>
        <translation>Funk-ID</translation>
    </message>
    <message>
        <location line="+14"/>
        <location line="+3"/>
        <source>Read Configuration</source>
        <translation>Konfiguration lesen</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+3"/>
        <source>Write Configuration</source>
        <translation>Konfiguration schreiben</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Preset</source>
        <translation>Voreinstellung</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+3"/>
        <source>Set Preset</source>
        <translation>Voreinstellung setzen</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Firmware Update</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>TQN Pro module must be in firmware update mode (blue LED).</source>
        <translation>Das TQN-Pro-Modul muss im Firmware-Update-Modus sein (blaue LED).</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>To enable firmware update mode, hold the bind button while inserting USB cable.</source>
        <translation>Für den Firmware-Update-Modus beim Einstecken des USB-Kabels die Bind-Taste gedrückt halten.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware file</source>
        <translation>Firmware-Datei</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Browse for a firmware file</source>
        <translation>Firmware-Datei suchen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Update progress</source>
        <translation>Fortschritt des Updates</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Percentage, rate and time left</source>
        <translation>Prozent, Übertragungsrate und Restzeit</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Load the firmware file</source>
        <translation>Firmware-Datei laden</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Update status lines</source>
        <translation>Statuszeilen des Updates</translation>
    </message>
    <message>
        <location line="+10"/>
        <location filename="../app/MainWindow.cpp" line="+684"/>
        <source>Save Log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Save Log…</source>
        <translation>Protokoll speichern …</translation>
    </message>
    <message>
        <location filename="../app/MainWindow.cpp" line="-618"/>
        <source>1 - Brenn Config</source>
        <translation>1 - Brenn-Konfiguration</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>2 - Sotra Config</source>
        <translation>2 - Sotra-Konfiguration</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>A firmware update is in progress.  Wait until it has finished before closing: interrupting it leaves the TQN Pro without firmware.</source>
        <translation>Ein Firmware-Update läuft.  Warten Sie vor dem Schließen, bis es abgeschlossen ist: Ein Abbruch lässt das TQN Pro ohne Firmware zurück.</translation>
    </message>
    <message>
        <location line="+104"/>
        <source>Write it anyway?</source>
        <translation>Trotzdem schreiben?</translation>
    </message>
    <message>
        <location line="+89"/>
        <source>Select Firmware File</source>
        <translation>Firmware-Datei auswählen</translation>
    </message>
    <message>
        <location line="+87"/>
        <source>Write the backup back?</source>
        <translation>Die Sicherung zurückschreiben?</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Also write the radio ID %1 back (now %2)</source>
        <translation>Auch die Funk-ID %1 zurückschreiben (jetzt %2)</translation>
    </message>
    <message>
        <location line="+164"/>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <location line="+99"/>
        <source>Log files (*.log *.txt);;All files (*)</source>
        <translation>Protokolldateien (*.log *.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Load it anyway?</source>
        <translation>Trotzdem laden?</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <location filename="../configuration/ParameterTable.h" line="+35"/>
        <source>Power Level (dBm)</source>
        <translation>Sendeleistung (dBm)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>UART Baud Rate</source>
        <translation>UART-Baudrate</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Radio ID High Word</source>
        <translation>Funk-ID, oberes Wort</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Radio ID Low Word</source>
        <translation>Funk-ID, unteres Wort</translation>
    </message>
    <message>
        <location filename="../configuration/ConfigText.cpp" line="+46"/>
        <source>Could not communicate with TQN Pro.</source>
        <translation>Keine Verbindung zum TQN Pro.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Could not communicate with TQN Pro.  Make sure that the device is not in firmware update mode.</source>
        <translation>Keine Verbindung zum TQN Pro.  Stellen Sie sicher, dass das Gerät nicht im Firmware-Update-Modus ist.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The module on the port is not the one that was read: its radio identifier differs.  Nothing was written; read its configuration again.</source>
        <translation>Das Modul an der Schnittstelle ist nicht das gelesene: Seine Funk-ID ist eine andere.  Es wurde nichts geschrieben; lesen Sie seine Konfiguration erneut.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Configuration successfully written to flash.  Radio will require a power cycle for the update to take effect.</source>
        <translation>Konfiguration erfolgreich in den Flash-Speicher geschrieben.  Damit die Änderung wirksam wird, muss das Funkmodul aus- und wieder eingeschaltet werden.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>%1 is not a decimal number from -2147483648 to 4294967295.  Nothing was written.</source>
        <translation>%1 ist keine Dezimalzahl von -2147483648 bis 4294967295.  Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Read the configuration from this TQN Pro first.  Nothing was written.</source>
        <translation>Lesen Sie zuerst die Konfiguration dieses TQN Pro.  Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Wait until the configuration command has finished, then press Load again.</source>
        <translation>Warten Sie, bis der Konfigurationsbefehl abgeschlossen ist, und drücken Sie dann erneut Laden.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>On %1, no longer selected: %2</source>
        <translation>An %1, nicht mehr ausgewählt: %2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>configuration read, not shown.</source>
        <translation>Konfiguration gelesen, nicht angezeigt.</translation>
    </message>
    <message>
        <location filename="../firmware/BootloaderProbe.cpp" line="+44"/>
        <source>The TQN Pro is already in its bootloader; updating it.</source>
        <translation>Das TQN Pro ist bereits in seinem Bootloader; es wird aktualisiert.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>No TQN Pro answered on %1: neither its firmware nor its bootloader.</source>
        <translation>An %1 hat kein TQN Pro geantwortet: weder seine Firmware noch sein Bootloader.</translation>
    </message>
    <message>
        <location filename="../firmware/FirmwareFileCheck.cpp" line="+107"/>
        <source>The file does not exist.</source>
        <translation>Die Datei existiert nicht.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>The suffix is not &quot;enc&quot;.</source>
        <translation>Die Endung ist nicht „enc“.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The size is not a multiple of 4.</source>
        <translation>Die Größe ist kein Vielfaches von 4.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The file cannot be read or is empty.</source>
        <translation>Die Datei ist nicht lesbar oder leer.</translation>
    </message>
    <message>
        <location line="+61"/>
        <source>No firmware key is stored for %1.  Set it with: tqnctl keys set %1 --from-file FILE</source>
        <translation>Für %1 ist kein Firmware-Schlüssel gespeichert.  Setzen Sie ihn mit: tqnctl keys set %1 --from-file FILE</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>No firmware key is stored for %1.  Set one with: tqnctl keys set %2 --from-file FILE (or %3)</source>
        <translation>Für %1 ist kein Firmware-Schlüssel gespeichert.  Setzen Sie einen mit: tqnctl keys set %2 --from-file FILE (oder %3)</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>The file name rules out every variant.</source>
        <translation>Der Dateiname schließt jede Variante aus.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The file is larger than %1 bytes, the most an update can hold.</source>
        <translation>Die Datei ist größer als %1 Byte, das Höchste, was ein Update fassen kann.</translation>
    </message>
    <message>
        <location filename="../firmware/FirmwareImageCheck.cpp" line="+14"/>
        <source>plausible</source>
        <translation>plausibel</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>implausible</source>
        <translation>unplausibel</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>it holds fewer than %1 bytes, too few for a stack pointer and a reset handler</source>
        <translation>sie enthält weniger als %1 Byte, zu wenig für einen Stack-Pointer und einen Reset-Handler</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>its stack pointer %1 is not a 4-byte aligned address above %2 and at most %3</source>
        <translation>ihr Stack-Pointer %1 ist keine auf 4 Byte ausgerichtete Adresse über %2 und höchstens %3</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>its reset handler %1 is not an odd address inside the image (%2 to %3)</source>
        <translation>ihr Reset-Handler %1 ist keine ungerade Adresse innerhalb des Images (%2 bis %3)</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>fewer than %1 bytes</source>
        <translation>weniger als %1 Byte</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>stack pointer %1, reset handler %2</source>
        <translation>Stack-Pointer %1, Reset-Handler %2</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>%1 does not decode to a firmware image for %2.  The stored key is wrong, the file is the wrong file, or it is damaged.</source>
        <translation>%1 ergibt entschlüsselt kein Firmware-Image für %2.  Der gespeicherte Schlüssel ist falsch, die Datei ist die falsche, oder sie ist beschädigt.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>The file does not decode to a firmware image for %1: %2.</source>
        <translation>Die Datei ergibt entschlüsselt kein Firmware-Image für %1: %2.</translation>
    </message>
    <message>
        <location filename="../firmware/FirmwareKeyStore.cpp" line="+65"/>
        <source>%1 does not read as a settings file</source>
        <translation>%1 lässt sich nicht als Einstellungsdatei lesen</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>%1 is open to other users</source>
        <translation>%1 ist für andere Benutzer zugänglich</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1 does not hold the key afterwards</source>
        <translation>%1 enthält den Schlüssel danach nicht</translation>
    </message>
    <message>
        <location line="+44"/>
        <source>The stored firmware key for %1 is malformed.</source>
        <translation>Der gespeicherte Firmware-Schlüssel für %1 ist fehlerhaft.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>&quot;%1&quot; is no variant name</source>
        <translation>„%1“ ist kein Variantenname</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the key is not 32 hexadecimal digits</source>
        <translation>der Schlüssel besteht nicht aus 32 Hexadezimalziffern</translation>
    </message>
    <message>
        <location filename="../firmware/TALU_Updater_Worker.cpp" line="+73"/>
        <source>Beginning TQN Pro Firmware update</source>
        <translation>TQN-Pro-Firmware-Update beginnt</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Opening Serial Port</source>
        <translation>Serielle Schnittstelle wird geöffnet</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>Checking hardware type</source>
        <translation>Hardwaretyp wird geprüft</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Bootloader version: V.%1.%2.%3 (%4)</source>
        <translation>Bootloader-Version: V.%1.%2.%3 (%4)</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>No firmware key for %1</source>
        <translation>Kein Firmware-Schlüssel für %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Reading firmware file</source>
        <translation>Firmware-Datei wird gelesen</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Setting up firmware transfer</source>
        <translation>Firmware-Übertragung wird vorbereitet</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Sending file to TQN Pro</source>
        <translation>Datei wird an das TQN Pro gesendet</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Verifying load</source>
        <translation>Übertragung wird geprüft</translation>
    </message>
    <message>
        <location filename="../firmware/UpdateStatusMessage.cpp" line="+16"/>
        <source>Error opening serial port.  Firmware update failed.</source>
        <translation>Fehler beim Öffnen der seriellen Schnittstelle.  Firmware-Update fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Could not communicate with TQN Pro.  Verify that you are in bootloader mode and try again.</source>
        <translation>Keine Verbindung zum TQN Pro.  Prüfen Sie, ob es im Bootloader-Modus ist, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Error reading file.  Firmware update failed.</source>
        <translation>Fehler beim Lesen der Datei.  Firmware-Update fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Transmission failure.  Firmware update failed.</source>
        <translation>Sendefehler.  Firmware-Update fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Receive failure.  Firmware update failed.</source>
        <translation>Empfangsfehler.  Firmware-Update fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Hardware type does not match TQN Pro.  Firmware update failed.</source>
        <translation>Der Hardwaretyp passt nicht zum TQN Pro.  Firmware-Update fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The TQN Pro regional variant does not match firmware file.</source>
        <translation>Die regionale Variante des TQN Pro passt nicht zur Firmware-Datei.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Firmware failed CRC verification.</source>
        <translation>Die CRC-Prüfung der Firmware ist fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Firmware update succeeded!</source>
        <translation>Firmware-Update erfolgreich!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Unknown error occured!  Firmware update failed.</source>
        <translation>Unbekannter Fehler!  Firmware-Update fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>No COM Port selected</source>
        <translation>Keine serielle Schnittstelle ausgewählt</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Jumping device to bootloader mode</source>
        <translation>Gerät wechselt in den Bootloader-Modus</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>TQN Pro firmware %1</source>
        <translation>TQN-Pro-Firmware %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>The TQN Pro is now in its bootloader.  Load with the right file finishes the update.</source>
        <translation>Das TQN Pro ist jetzt in seinem Bootloader.  Laden mit der richtigen Datei schließt das Update ab.</translation>
    </message>
    <message>
        <location filename="../production/Slot.cpp" line="+8"/>
        <source>No module</source>
        <translation>Kein Modul</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation type="vanished">Keine Antwort</translation>
    </message>
    <message>
        <source>Remove the module</source>
        <translation type="vanished">Modul entfernen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Unit plugged in</source>
        <translation>Gerät eingesteckt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>No TQN Pro answered</source>
        <translation>Kein TQN Pro hat geantwortet</translation>
    </message>
    <message>
        <location filename="../station/SlotTile.cpp" line="+17"/>
        <location filename="../production/Slot.cpp" line="+1"/>
        <source>Remove the unit</source>
        <translation>Gerät entnehmen</translation>
    </message>
    <message>
        <location line="+169"/>
        <source>Unit removed</source>
        <translation>Gerät entnommen</translation>
    </message>
    <message>
        <location filename="../production/Slot.cpp" line="+141"/>
        <source>A module answered with firmware %1</source>
        <translation>Ein Modul hat mit Firmware %1 geantwortet</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>A %1 bootloader answered</source>
        <translation>Ein %1-Bootloader hat geantwortet</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Passed: %1</source>
        <translation>Bestanden: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed (code %1): %2</source>
        <translation>Fehlgeschlagen (Code %1): %2</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>The module was removed</source>
        <translation>Das Modul wurde entfernt</translation>
    </message>
    <message>
        <location filename="../production/SlotState.cpp" line="+7"/>
        <source>Empty</source>
        <translation>Leer</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Identifying</source>
        <translation>Wird erkannt</translation>
    </message>
    <message>
        <location line="+2"/>
        <location filename="../production/UnitJob.cpp" line="+93"/>
        <source>Updating</source>
        <translation>Wird aktualisiert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Restarting</source>
        <translation>Startet neu</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Configuring</source>
        <translation>Wird konfiguriert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Checking</source>
        <translation>Wird geprüft</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Waiting for removal</source>
        <translation>Wartet auf Entnahme</translation>
    </message>
    <message>
        <location filename="../production/Station.cpp" line="+31"/>
        <source>The station has been started already.</source>
        <translation>Die Station ist bereits gestartet.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Give either ports or a match, not both.</source>
        <translation>Geben Sie entweder Schnittstellen oder ein Suchmuster an, nicht beides.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>No slot is named: give ports or a match.</source>
        <translation>Kein Steckplatz angegeben: Geben Sie Schnittstellen oder ein Suchmuster an.</translation>
    </message>
    <message>
        <location line="+150"/>
        <source>The report %1 could not be written.</source>
        <translation>Der Bericht %1 konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <location filename="../production/StationSetup.cpp" line="+21"/>
        <source>Give a firmware file, a profile or both.</source>
        <translation>Geben Sie eine Firmware-Datei, ein Profil oder beides an.</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>%1 and %2 are the same port; each module once.</source>
        <translation>%1 und %2 sind dieselbe Schnittstelle; jedes Modul nur einmal.</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>%1  No module was touched.</source>
        <translation>%1  Kein Modul wurde angesprochen.</translation>
    </message>
    <message>
        <location filename="../production/UnitJob.cpp" line="-74"/>
        <source>1 parameter</source>
        <translation>1 Parameter</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 parameters</source>
        <translation>%1 Parameter</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>The module is in its bootloader</source>
        <translation>Das Modul ist in seinem Bootloader</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Reading the versions</source>
        <translation>Versionen werden gelesen</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>The module is in its bootloader; a firmware file is needed to finish its update.</source>
        <translation>Das Modul ist in seinem Bootloader; zum Abschluss seines Updates wird eine Firmware-Datei benötigt.</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>Waiting for the module to restart</source>
        <translation>Warten auf den Neustart des Moduls</translation>
    </message>
    <message>
        <location line="+23"/>
        <location line="+5"/>
        <source>Reading the configuration</source>
        <translation>Konfiguration wird gelesen</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Refused: the profile was made on firmware %1, this module runs %2.</source>
        <translation>Abgelehnt: Das Profil wurde mit Firmware %1 erstellt, dieses Modul hat %2.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Writing %1</source>
        <translation>%1 werden geschrieben</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Reading back</source>
        <translation>Wird zurückgelesen</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>Restarted with firmware %1</source>
        <translation>Mit Firmware %1 neu gestartet</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>The module did not answer within %1 s of its update; replug it.</source>
        <translation>Das Modul hat binnen %1 s nach seinem Update nicht geantwortet; stecken Sie es neu ein.</translation>
    </message>
    <message>
        <location line="+42"/>
        <source>Updated to %1.</source>
        <translation>Auf %1 aktualisiert.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Configuration already as the profile.</source>
        <translation>Konfiguration entspricht bereits dem Profil.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 written and read back.</source>
        <translation>%1 geschrieben und zurückgelesen.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Updated to %1; configuration already as the profile.</source>
        <translation>Auf %1 aktualisiert; Konfiguration entspricht bereits dem Profil.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Updated to %1; %2 written and read back.</source>
        <translation>Auf %1 aktualisiert; %2 geschrieben und zurückgelesen.</translation>
    </message>
    <message>
        <location filename="../configuration/ConfigurationProfile.cpp" line="+87"/>
        <source>field &quot;%1&quot; %2</source>
        <translation>Feld „%1“ %2</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>appears twice</source>
        <translation>kommt zweimal vor</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>not JSON: %1 at byte %2</source>
        <translation>kein JSON: %1 bei Byte %2</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>not a JSON object</source>
        <translation>kein JSON-Objekt</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>is not a profile field</source>
        <translation>ist kein Profilfeld</translation>
    </message>
    <message>
        <location line="+6"/>
        <location line="+42"/>
        <source>is missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <location line="-31"/>
        <source>must be a firmware version such as &quot;V1.2.3 000000AB&quot;</source>
        <translation>muss eine Firmware-Version wie „V1.2.3 000000AB“ sein</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>must be a whole number from 0 to 4294967295</source>
        <translation>muss eine ganze Zahl von 0 bis 4294967295 sein</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>must be an object of parameters by name</source>
        <translation>muss ein Objekt mit Parametern nach Namen sein</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>is not a parameter</source>
        <translation>ist kein Parameter</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>must be a whole number from -2147483648 to 4294967295</source>
        <translation>muss eine ganze Zahl von -2147483648 bis 4294967295 sein</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>Cannot read the profile: %1.</source>
        <translation>Das Profil kann nicht gelesen werden: %1.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The profile %1 is refused, nothing was written: %2.</source>
        <translation>Das Profil %1 wird abgelehnt, es wurde nichts geschrieben: %2.</translation>
    </message>
    <message>
        <location filename="../app/MainWindow.cpp" line="-396"/>
        <source>The TQN Pro did not answer after its restart: its configuration was not compared with the backup.</source>
        <translation>Das TQN Pro hat nach seinem Neustart nicht geantwortet: Seine Konfiguration wurde nicht mit der Sicherung verglichen.</translation>
    </message>
    <message>
        <location line="+94"/>
        <source>The TQN Pro kept its configuration through the update.</source>
        <translation>Das TQN Pro hat seine Konfiguration über das Update hinweg behalten.</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>The backup was not written back.</source>
        <translation>Die Sicherung wurde nicht zurückgeschrieben.</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Writing the backup back.</source>
        <translation>Die Sicherung wird zurückgeschrieben.</translation>
    </message>
    <message>
        <location line="+102"/>
        <source>No file is chosen.</source>
        <translation>Es ist keine Datei ausgewählt.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>Nothing on %1 answered as a TQN Pro: check the cable and that the right port is chosen.</source>
        <translation>An %1 hat nichts als TQN Pro geantwortet: Prüfen Sie das Kabel und ob die richtige Schnittstelle ausgewählt ist.</translation>
    </message>
    <message>
        <location filename="../configuration/ConfigurationBackup.cpp" line="+43"/>
        <source>The update changed the TQN Pro&apos;s configuration: power level %1 dBm (before: %2), UART baud rate %3 (before: %4).</source>
        <translation>Das Update hat die Konfiguration des TQN Pro geändert: Sendeleistung %1 dBm (vorher: %2), UART-Baudrate %3 (vorher: %4).</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>The configuration of the TQN Pro is kept in %1.</source>
        <translation>Die Konfiguration des TQN Pro ist in %1 gesichert.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The configuration of the TQN Pro could not be kept: %1.</source>
        <translation>Die Konfiguration des TQN Pro konnte nicht gesichert werden: %1.</translation>
    </message>
    <message>
        <location filename="../configuration/ParameterTable.cpp" line="+58"/>
        <source>%1 is not a standard rate (%2).</source>
        <translation>%1 ist keine übliche Baudrate (%2).</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 is outside %2 to %3.</source>
        <translation>%1 liegt außerhalb von %2 bis %3.</translation>
    </message>
    <message>
        <location filename="../configuration/StatusLog.cpp" line="+38"/>
        <source>The log was not saved: %1.</source>
        <translation>Das Protokoll wurde nicht gespeichert: %1.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Log saved to %1.</source>
        <translation>Protokoll gespeichert unter %1.</translation>
    </message>
    <message>
        <location filename="../system/SecretMemory.h" line="+20"/>
        <source>The system refused to keep %1 out of core dumps, where a crash would leave the firmware keys.  It stops before reading any key.</source>
        <translation>Das System hat sich geweigert, %1 aus Speicherabbildern (Core-Dumps) herauszuhalten, in denen ein Absturz die Firmware-Schlüssel hinterlassen würde.  Das Programm endet, bevor es einen Schlüssel liest.</translation>
    </message>
</context>
<context>
    <name>SlotRows</name>
    <message>
        <source>Slot</source>
        <translation type="vanished">Steckplatz</translation>
    </message>
    <message>
        <source>State</source>
        <translation type="vanished">Zustand</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="vanished">Fortschritt</translation>
    </message>
    <message>
        <source>Step</source>
        <translation type="vanished">Schritt</translation>
    </message>
    <message>
        <source>Versions</source>
        <translation type="vanished">Versionen</translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="vanished">Ergebnis</translation>
    </message>
    <message>
        <source>Passed</source>
        <translation type="vanished">Bestanden</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation type="vanished">Fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>SlotTile</name>
    <message>
        <source>Passed %1 · Failed %2 · %3</source>
        <translation type="vanished">Bestanden %1 · Fehlgeschlagen %2 · %3</translation>
    </message>
    <message>
        <location filename="../station/SlotTile.cpp" line="-71"/>
        <source>Today: %1</source>
        <translation>Heute: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Since Start: %1</source>
        <translation>Seit dem Start: %1</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>Updating %1 %</source>
        <translation>Aktualisierung %1 %</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Radio ID %1</source>
        <translation>Funk-ID %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>%1  Code %2</source>
        <translation>%1  Code %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>About %1 s left</source>
        <translation>Noch etwa %1 s</translation>
    </message>
</context>
<context>
    <name>SlotTiles</name>
    <message>
        <location filename="../station/SlotTiles.cpp" line="+18"/>
        <source>Tick the slots to use under Setup, then press Start.</source>
        <translation>Haken Sie unter Einrichtung die zu verwendenden Steckplätze an und drücken Sie dann Start.</translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <location filename="../station/StationWindow.ui" line="+7"/>
        <source>TQN Pro Station</source>
        <translation>TQN-Pro-Station</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Operator:</source>
        <translation>Bediener:</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Operator</source>
        <translation>Bediener</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>name or badge</source>
        <translation>Name oder Ausweis</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Work order:</source>
        <translation>Arbeitsauftrag:</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Work order</source>
        <translation>Arbeitsauftrag</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>scan or type</source>
        <translation>scannen oder eintippen</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Views</source>
        <translation>Ansichten</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Slots</source>
        <translation>Steckplätze</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Today:</source>
        <translation>Heute:</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>Tile scroll</source>
        <translation>Bildlauf der Kacheln</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Setup</source>
        <translation>Einrichtung</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Firmware file:</source>
        <translation>Firmware-Datei:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Firmware file</source>
        <translation>Firmware-Datei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>none: no update</source>
        <translation>keine: kein Update</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Browse for a firmware file</source>
        <translation>Firmware-Datei suchen</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+17"/>
        <location line="+17"/>
        <source>Browse...</source>
        <translation>Durchsuchen …</translation>
    </message>
    <message>
        <location line="-29"/>
        <source>Profile:</source>
        <translation>Profil:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Profile file</source>
        <translation>Profildatei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>none: no configuration</source>
        <translation>keines: keine Konfiguration</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Browse for a profile</source>
        <translation>Profil suchen</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Report file:</source>
        <translation>Berichtsdatei:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Report file</source>
        <translation>Berichtsdatei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>none: no report</source>
        <translation>keine: kein Bericht</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Browse for a report file</source>
        <translation>Berichtsdatei suchen</translation>
    </message>
    <message>
        <location line="+9"/>
        <location line="+4"/>
        <source>Slots to use</source>
        <translation>Zu verwendende Steckplätze</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Only ticked ports are ever opened.</source>
        <translation>Nur angehakte Schnittstellen werden je geöffnet.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Refresh the slots</source>
        <translation>Steckplätze aktualisieren</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <location line="-151"/>
        <location line="+1"/>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+1"/>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Passed: 0</source>
        <translation>Bestanden: 0</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Failed: 0</source>
        <translation>Fehlgeschlagen: 0</translation>
    </message>
    <message>
        <location line="+128"/>
        <source>Require operator</source>
        <translation>Bediener verlangen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Require the operator and the work order before Start</source>
        <translation>Bediener und Arbeitsauftrag vor dem Start verlangen</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Sound</source>
        <translation>Ton</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Sound for PASS and FAIL</source>
        <translation>Ton bei PASS und FAIL</translation>
    </message>
    <message>
        <location line="+12"/>
        <location line="+7"/>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Save the log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Save Log...</source>
        <translation>Protokoll speichern …</translation>
    </message>
    <message>
        <location filename="../station/StationWindow.cpp" line="+162"/>
        <source>Firmware File</source>
        <translation>Firmware-Datei</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Firmware files (*.enc);;All files (*)</source>
        <translation>Firmware-Dateien (*.enc);;Alle Dateien (*)</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Configuration Profile</source>
        <translation>Konfigurationsprofil</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Profiles (*.json);;All files (*)</source>
        <translation>Profile (*.json);;Alle Dateien (*)</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Report File</source>
        <translation>Berichtsdatei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Reports (*.csv *.jsonl);;All files (*)</source>
        <translation>Berichte (*.csv *.jsonl);;Alle Dateien (*)</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Tick the slots to use first.</source>
        <translation>Haken Sie zuerst die zu verwendenden Steckplätze an.</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>Started on 1 slot.</source>
        <translation>Auf 1 Steckplatz gestartet.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Started on %1 slots.</source>
        <translation>Auf %1 Steckplätzen gestartet.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Each unit is recorded in %1.</source>
        <translation>Jedes Gerät wird in %1 erfasst.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Type the operator and the work order first.</source>
        <translation>Geben Sie zuerst Bediener und Arbeitsauftrag ein.</translation>
    </message>
    <message>
        <location line="+63"/>
        <source>Database unreachable: %1 records waiting</source>
        <translation>Datenbank nicht erreichbar: %1 Datensätze warten</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The database has every record</source>
        <translation>Die Datenbank hat alle Datensätze</translation>
    </message>
    <message>
        <source>The units in %1 were handled in the last run and are still plugged in.  Remove them first: they would be handled again.</source>
        <translation type="vanished">Die Geräte in %1 wurden im letzten Durchlauf bearbeitet und stecken noch.  Entfernen Sie sie zuerst: Sie würden erneut bearbeitet.</translation>
    </message>
    <message>
        <source>Started on %1 %2.</source>
        <translation type="vanished">Gestartet an %1 %2.</translation>
    </message>
    <message>
        <source>slot</source>
        <translation type="vanished">Steckplatz</translation>
    </message>
    <message>
        <source>slots</source>
        <translation type="vanished">Steckplätzen</translation>
    </message>
    <message>
        <source>Waiting for modules.</source>
        <translation type="vanished">Warten auf Module.</translation>
    </message>
    <message>
        <source>Stopping: the running units finish and their rows are written.</source>
        <translation type="vanished">Wird gestoppt: Die laufenden Geräte werden fertig bearbeitet und ihre Zeilen geschrieben.</translation>
    </message>
    <message>
        <location line="-47"/>
        <source>Save Log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Log files (*.log *.txt);;All files (*)</source>
        <translation>Protokolldateien (*.log *.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The log was not saved: %1.</source>
        <translation type="vanished">Das Protokoll wurde nicht gespeichert: %1.</translation>
    </message>
    <message>
        <source>Log saved to %1.</source>
        <translation type="vanished">Protokoll gespeichert unter %1.</translation>
    </message>
    <message>
        <location line="+69"/>
        <location line="+1"/>
        <source>Stopped.</source>
        <translation>Gestoppt.</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>The day&apos;s counts begin now: the records cannot be read: %1</source>
        <translation>Die Tageszählung beginnt jetzt: Die Aufzeichnungen können nicht gelesen werden: %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Passed: %1</source>
        <translation>Bestanden: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Since Start: %1</source>
        <translation>Seit dem Start: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Stopping: 1 unit finishing</source>
        <translation>Wird gestoppt: 1 Gerät wird noch fertig bearbeitet</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Stopping: %1 units finishing</source>
        <translation>Wird gestoppt: %1 Geräte werden noch fertig bearbeitet</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>1 slot busy</source>
        <translation>1 Steckplatz arbeitet</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>%1 slots busy</source>
        <translation>%1 Steckplätze arbeiten</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Waiting for units</source>
        <translation>Wartet auf Geräte</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>station</source>
        <translation>Station</translation>
    </message>
</context>
</TS>
