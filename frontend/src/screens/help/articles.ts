// The help articles, one tab each.

export const articles: Array<{ id: string; title: string; body: string[] }> = [
  {
    id: 'getting-started',
    title: 'Getting started',
    body: [
      'Tallyvane makes sure that files arrive intact: it copies camera cards to several drives and reads every copy back, checks files against checksum lists and ASC MHL histories, watches archive folders for silent damage, and writes reports you can hand to a client.',
      'Use the rail on the left or Ctrl+1 to Ctrl+6 to move between the views. Long work shows a card with its progress and a button to cancel it; the status bar at the bottom lists every running job.',
    ],
  },
  {
    id: 'checking-files',
    title: 'Checking files',
    body: [
      'A checksum is a short value computed from every byte of a file. If one byte changes, the checksum changes, so two equal checksums mean the content is the same.',
      'SHA-256 is the value most often published with downloads and deliveries. BLAKE3 is fast and cryptographic. xxHash (xxh64, xxh3, xxh128) is the fastest and the usual choice for card offloads and ASC MHL, but it is not built to resist deliberate tampering. Use MD5 and SHA-1 only to match values that already exist.',
      'On the Verify view, Files and folders hashes one file or a batch of files and folders, and Text hashes typed text as its exact UTF-8 bytes. Paste a value you were given into "Compare a known checksum": blanks and capitals are ignored, and when nothing matches the nearest value is shown with the differing characters underlined, or with a note that the lengths differ.',
    ],
  },
  {
    id: 'checksum-lists',
    title: 'Checksum lists',
    body: [
      'A checksum list records the checksum of every file in a folder, one line per file. Create one for a folder before you send it, and verify it where it arrives.',
      'Verifying reads every listed file from the base folder (by default the list\'s own folder) and shows each file whose content differs, that is missing or that could not be read.',
    ],
  },
  {
    id: 'asc-mhl',
    title: 'ASC MHL',
    body: [
      'ASC MHL is the film industry\'s standard for recording the checksums of a delivery. A folder keeps its history in an "ascmhl" folder; each copy or check adds a generation.',
      'Verify a delivery checks a folder against its history, or files against a single .mhl file. Create an ASC MHL generation records the folder as it is now, with the hash formats, author and comment you choose.',
    ],
  },
  {
    id: 'verified-copy',
    title: 'Verified copy',
    body: [
      'Copy & Verify copies each card to every destination, then reads each copy back and compares its checksum with the source. A card passes only when every file on every destination matches.',
      'When a destination answers from the operating system\'s file cache, the check may have read memory rather than the drive; Tallyvane says so in the result.',
    ],
  },
  {
    id: 'archive',
    title: 'Archive and bit rot',
    body: [
      'Files on a drive can change without anyone touching them: a failing disk, a bad cable or a faulty controller can flip bits. A watched archive folder keeps a baseline of every file\'s checksum and checks it on a schedule.',
      'A check reports files whose content changed while their size and time stayed the same (possible corruption), as well as missing, new and changed files. Restore possible corruption from another copy; accept changes that were intended.',
    ],
  },
  {
    id: 'reports',
    title: 'Reports and evidence',
    body: [
      'Reports record what was checked, with which algorithms, when and with what verdict, in PDF, TXT, JSON or CSV. Add your studio name and logo in Settings to print them at the top of PDF reports.',
      'An evidence ZIP packages files together with their checksum list and report, so the receiver can check them on their own.',
    ],
  },
  {
    id: 'command-line',
    title: 'Command line',
    body: [
      'tallyvane-cli does the same work from a terminal or a script: hashing, checksum lists (--verify), ASC MHL (mhl create, mhl verify), verified copies, reports and archive checks. Run tallyvane-cli --help for the commands.',
      'It exits with 0 on success, 1 on an error and 2 when problems were found, so scripts can act on the result.',
    ],
  },
  {
    id: 'security-warning',
    title: 'System security warning',
    body: [
      'The first time you start a downloaded copy of Tallyvane, your desktop may warn that the program comes from the internet or ask whether to trust and run it. Install Tallyvane from the package its maker publishes and check the package before you confirm.',
      'If the program does not start at all, check that the file may be run (its execute permission) and that you run it with sufficient rights for the folders you work in.',
    ],
  },
  {
    id: 'troubleshooting',
    title: 'Troubleshooting',
    body: [
      'A scheduled check did not run: the computer may have been off or asleep, or the drive was not connected; the systemd user timer runs the check at the next chance, and Archive shows when each folder was last checked.',
      'The window stays blank: close Tallyvane and start it again; if that does not help, export the support file from Settings.',
      'A file could not be read: check that the drive is still connected, that you may read the file, and that no other program holds it open.',
      'Where to get help: export the support file in Settings, Diagnostics, and attach it to your email to support.',
    ],
  },
];
