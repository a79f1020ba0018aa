// Answers of the real backend to the archive calls, recorded from the page
// host for one small folder: added, checked clean, changed, checked again,
// decided on, scheduled, its exclusions changed and removed.

export const answers = {
 "started": {
  "id": "11f50bb56d611196fc2d1d2a5142032a",
  "kind": "add",
  "state": "queued",
  "progress": {
   "phase": "",
   "filesDone": 0,
   "filesTotal": 0,
   "bytesDone": 0,
   "bytesTotal": 0,
   "bytesPerSecond": 0,
   "remainingNs": -1,
   "elapsedNs": 0
  },
  "createdAt": "2026-12-15T17:49:02.938661887Z",
  "updatedAt": "2026-12-15T17:49:02.938661887Z",
  "cancelRequested": false
 },
 "added": {
  "id": "11f50bb56d611196fc2d1d2a5142032a",
  "kind": "add",
  "folderId": "a3f8fffb9ae34c74",
  "state": "completed",
  "progress": {
   "phase": "done",
   "filesDone": 3,
   "filesTotal": 3,
   "bytesDone": 15,
   "bytesTotal": 15,
   "currentFile": "c.mov",
   "bytesPerSecond": 772.3159536328275,
   "remainingNs": -1,
   "elapsedNs": 19422103
  },
  "build": {
   "folder": {
    "id": "a3f8fffb9ae34c74",
    "name": "f",
    "root": "/footage/Day 1",
    "algorithm": "xxh64",
    "exclude": [
     "*.tmp"
    ],
    "schedule": {},
    "source": "disk",
    "createdAt": "2026-12-15T17:49:02.955141529Z",
    "version": 1
   },
   "files": 3,
   "bytes": 15,
   "counts": {
    "unchanged": 0,
    "changed": 0,
    "possiblyCorrupted": 0,
    "missing": 0,
    "new": 0,
    "moved": 0,
    "unreadable": 0,
    "onlineOnly": 0,
    "links": 0,
    "excludedFiles": 0,
    "excludedFolders": 0
   },
   "message": "Baseline of 3 files (15 bytes) hashed from the files on disk."
  },
  "createdAt": "2026-12-15T17:49:02.938661887Z",
  "updatedAt": "2026-12-15T17:49:02.983232006Z",
  "completedAt": "2026-12-15T17:49:02.983232006Z",
  "cancelRequested": false
 },
 "checkedClean": {
  "id": "25a16ce55f8c6745052f76837a2e424a",
  "kind": "check",
  "folderId": "a3f8fffb9ae34c74",
  "state": "completed",
  "progress": {
   "phase": "done",
   "filesDone": 3,
   "filesTotal": 3,
   "bytesDone": 15,
   "bytesTotal": 15,
   "currentFile": "c.mov",
   "bytesPerSecond": 915.071762672844,
   "remainingNs": -1,
   "elapsedNs": 16392157
  },
  "summary": {
   "id": "20261215T174903-49fd25",
   "folderId": "a3f8fffb9ae34c74",
   "folderName": "f",
   "root": "/footage/Day 1",
   "trigger": "desktop app",
   "startedAt": "2026-12-15T17:49:03.017893762Z",
   "finishedAt": "2026-12-15T17:49:03.033148552Z",
   "verdict": "clean",
   "complete": true,
   "counts": {
    "unchanged": 3,
    "changed": 0,
    "possiblyCorrupted": 0,
    "missing": 0,
    "new": 0,
    "moved": 0,
    "unreadable": 0,
    "onlineOnly": 0,
    "links": 0,
    "excludedFiles": 0,
    "excludedFolders": 0
   },
   "files": 3,
   "bytes": 15,
   "message": "All 3 files are unchanged."
  },
  "createdAt": "2026-12-15T17:49:03.015925228Z",
  "updatedAt": "2026-12-15T17:49:03.034322687Z",
  "completedAt": "2026-12-15T17:49:03.034322687Z",
  "cancelRequested": false
 },
 "checkedFindings": {
  "id": "3c1ecd3d45d49c49b782d29bf935458a",
  "kind": "check",
  "folderId": "a3f8fffb9ae34c74",
  "state": "completed",
  "progress": {
   "phase": "done",
   "filesDone": 4,
   "filesTotal": 4,
   "bytesDone": 22,
   "bytesTotal": 18,
   "currentFile": "d.mov",
   "bytesPerSecond": 1008.454562177389,
   "remainingNs": -1,
   "elapsedNs": 21815559
  },
  "summary": {
   "id": "20261215T174903-8d589d",
   "folderId": "a3f8fffb9ae34c74",
   "folderName": "f",
   "root": "/footage/Day 1",
   "trigger": "desktop app",
   "startedAt": "2026-12-15T17:49:03.262665304Z",
   "finishedAt": "2026-12-15T17:49:03.281901817Z",
   "verdict": "findings",
   "complete": true,
   "counts": {
    "unchanged": 1,
    "changed": 1,
    "possiblyCorrupted": 0,
    "missing": 1,
    "new": 1,
    "moved": 0,
    "unreadable": 0,
    "onlineOnly": 0,
    "links": 0,
    "excludedFiles": 0,
    "excludedFolders": 0
   },
   "files": 4,
   "bytes": 22,
   "message": "Problems found: 1 missing, 1 changed, 1 new. 1 file unchanged.",
   "findingsFile": "checks/20261215T174903-8d589d.jsonl"
  },
  "createdAt": "2026-12-15T17:49:03.261425655Z",
  "updatedAt": "2026-12-15T17:49:03.284608243Z",
  "completedAt": "2026-12-15T17:49:03.284608243Z",
  "cancelRequested": false
 },
 "folders": {
  "folders": [
   {
    "folder": {
     "id": "a3f8fffb9ae34c74",
     "name": "f",
     "root": "/footage/Day 1",
     "algorithm": "xxh64",
     "exclude": [
      "*.tmp"
     ],
     "schedule": {},
     "source": "disk",
     "createdAt": "2026-12-15T17:49:02.955141529Z",
     "version": 1
    },
    "baselineFiles": 3,
    "baselineBytes": 15,
    "lastCheck": {
     "id": "20261215T174903-8d589d",
     "folderId": "a3f8fffb9ae34c74",
     "folderName": "f",
     "root": "/footage/Day 1",
     "trigger": "desktop app",
     "startedAt": "2026-12-15T17:49:03.262665304Z",
     "finishedAt": "2026-12-15T17:49:03.281901817Z",
     "verdict": "findings",
     "complete": true,
     "counts": {
      "unchanged": 1,
      "changed": 1,
      "possiblyCorrupted": 0,
      "missing": 1,
      "new": 1,
      "moved": 0,
      "unreadable": 0,
      "onlineOnly": 0,
      "links": 0,
      "excludedFiles": 0,
      "excludedFolders": 0
     },
     "files": 4,
     "bytes": 22,
     "message": "Problems found: 1 missing, 1 changed, 1 new. 1 file unchanged.",
     "findingsFile": "checks/20261215T174903-8d589d.jsonl"
    },
    "lastRan": {
     "id": "20261215T174903-8d589d",
     "folderId": "a3f8fffb9ae34c74",
     "folderName": "f",
     "root": "/footage/Day 1",
     "trigger": "desktop app",
     "startedAt": "2026-12-15T17:49:03.262665304Z",
     "finishedAt": "2026-12-15T17:49:03.281901817Z",
     "verdict": "findings",
     "complete": true,
     "counts": {
      "unchanged": 1,
      "changed": 1,
      "possiblyCorrupted": 0,
      "missing": 1,
      "new": 1,
      "moved": 0,
      "unreadable": 0,
      "onlineOnly": 0,
      "links": 0,
      "excludedFiles": 0,
      "excludedFolders": 0
     },
     "files": 4,
     "bytes": 22,
     "message": "Problems found: 1 missing, 1 changed, 1 new. 1 file unchanged.",
     "findingsFile": "checks/20261215T174903-8d589d.jsonl"
    },
    "lastSeq": 5,
    "open": {
     "unchanged": 0,
     "changed": 1,
     "possiblyCorrupted": 0,
     "missing": 1,
     "new": 1,
     "moved": 0,
     "unreadable": 0,
     "onlineOnly": 0,
     "links": 0,
     "excludedFiles": 0,
     "excludedFolders": 0
    },
    "overdue": false
   }
  ],
  "overdue": 0
 },
 "findings": {
  "check": {
   "id": "20261215T174903-8d589d",
   "folderId": "a3f8fffb9ae34c74",
   "folderName": "f",
   "root": "/footage/Day 1",
   "trigger": "desktop app",
   "startedAt": "2026-12-15T17:49:03.262665304Z",
   "finishedAt": "2026-12-15T17:49:03.281901817Z",
   "verdict": "findings",
   "complete": true,
   "counts": {
    "unchanged": 1,
    "changed": 1,
    "possiblyCorrupted": 0,
    "missing": 1,
    "new": 1,
    "moved": 0,
    "unreadable": 0,
    "onlineOnly": 0,
    "links": 0,
    "excludedFiles": 0,
    "excludedFolders": 0
   },
   "files": 4,
   "bytes": 22,
   "message": "Problems found: 1 missing, 1 changed, 1 new. 1 file unchanged.",
   "findingsFile": "checks/20261215T174903-8d589d.jsonl"
  },
  "findings": [
   {
    "class": "changed",
    "path": "a.mov",
    "detail": "Edited or replaced: the size changed from 5 bytes to 14 bytes.",
    "size": 14,
    "modTime": 1797356943254026800,
    "hash": "de2f3fa5f33317aa",
    "alg": "xxh64",
    "expectedSize": 5,
    "expectedModTime": 1797356942586026800,
    "expectedHash": "cd514794535c5b64"
   }
  ],
  "total": 3,
  "open": {
   "unchanged": 0,
   "changed": 1,
   "possiblyCorrupted": 0,
   "missing": 1,
   "new": 1,
   "moved": 0,
   "unreadable": 0,
   "onlineOnly": 0,
   "links": 0,
   "excludedFiles": 0,
   "excludedFolders": 0
  }
 },
 "findingsMissing": {
  "check": {
   "id": "20261215T174903-8d589d",
   "folderId": "a3f8fffb9ae34c74",
   "folderName": "f",
   "root": "/footage/Day 1",
   "trigger": "desktop app",
   "startedAt": "2026-12-15T17:49:03.262665304Z",
   "finishedAt": "2026-12-15T17:49:03.281901817Z",
   "verdict": "findings",
   "complete": true,
   "counts": {
    "unchanged": 1,
    "changed": 1,
    "possiblyCorrupted": 0,
    "missing": 1,
    "new": 1,
    "moved": 0,
    "unreadable": 0,
    "onlineOnly": 0,
    "links": 0,
    "excludedFiles": 0,
    "excludedFolders": 0
   },
   "files": 4,
   "bytes": 22,
   "message": "Problems found: 1 missing, 1 changed, 1 new. 1 file unchanged.",
   "findingsFile": "checks/20261215T174903-8d589d.jsonl"
  },
  "findings": [
   {
    "class": "missing",
    "path": "b.mov",
    "detail": "Not found. It was 5 bytes.",
    "expectedSize": 5,
    "expectedModTime": 1797356942586026800,
    "expectedHash": "1b81f320a34fe7b3"
   }
  ],
  "total": 1,
  "open": {
   "unchanged": 0,
   "changed": 1,
   "possiblyCorrupted": 0,
   "missing": 1,
   "new": 1,
   "moved": 0,
   "unreadable": 0,
   "onlineOnly": 0,
   "links": 0,
   "excludedFiles": 0,
   "excludedFolders": 0
  }
 },
 "accept": {
  "accepted": 1,
  "message": "1 change accepted into the record."
 },
 "history": {
  "records": [
   {
    "seq": 1,
    "time": "2026-12-15T17:49:02.982461142Z",
    "kind": "baseline_created",
    "by": "editor",
    "via": "desktop app",
    "note": "Baseline of 3 files (15 bytes) hashed from the files on disk."
   },
   {
    "seq": 2,
    "time": "2026-12-15T17:49:03.019621371Z",
    "kind": "check_started",
    "by": "editor",
    "via": "desktop app",
    "checkId": "20261215T174903-49fd25"
   },
   {
    "seq": 3,
    "time": "2026-12-15T17:49:03.033319725Z",
    "kind": "check_finished",
    "by": "editor",
    "via": "desktop app",
    "checkId": "20261215T174903-49fd25",
    "check": {
     "id": "20261215T174903-49fd25",
     "folderId": "a3f8fffb9ae34c74",
     "folderName": "f",
     "root": "/footage/Day 1",
     "trigger": "desktop app",
     "startedAt": "2026-12-15T17:49:03.017893762Z",
     "finishedAt": "2026-12-15T17:49:03.033148552Z",
     "verdict": "clean",
     "complete": true,
     "counts": {
      "unchanged": 3,
      "changed": 0,
      "possiblyCorrupted": 0,
      "missing": 0,
      "new": 0,
      "moved": 0,
      "unreadable": 0,
      "onlineOnly": 0,
      "links": 0,
      "excludedFiles": 0,
      "excludedFolders": 0
     },
     "files": 3,
     "bytes": 15,
     "message": "All 3 files are unchanged."
    }
   },
   {
    "seq": 4,
    "time": "2026-12-15T17:49:03.262915215Z",
    "kind": "check_started",
    "by": "editor",
    "via": "desktop app",
    "checkId": "20261215T174903-8d589d"
   },
   {
    "seq": 5,
    "time": "2026-12-15T17:49:03.28342486Z",
    "kind": "check_finished",
    "by": "editor",
    "via": "desktop app",
    "checkId": "20261215T174903-8d589d",
    "check": {
     "id": "20261215T174903-8d589d",
     "folderId": "a3f8fffb9ae34c74",
     "folderName": "f",
     "root": "/footage/Day 1",
     "trigger": "desktop app",
     "startedAt": "2026-12-15T17:49:03.262665304Z",
     "finishedAt": "2026-12-15T17:49:03.281901817Z",
     "verdict": "findings",
     "complete": true,
     "counts": {
      "unchanged": 1,
      "changed": 1,
      "possiblyCorrupted": 0,
      "missing": 1,
      "new": 1,
      "moved": 0,
      "unreadable": 0,
      "onlineOnly": 0,
      "links": 0,
      "excludedFiles": 0,
      "excludedFolders": 0
     },
     "files": 4,
     "bytes": 22,
     "message": "Problems found: 1 missing, 1 changed, 1 new. 1 file unchanged.",
     "findingsFile": "checks/20261215T174903-8d589d.jsonl"
    }
   },
   {
    "seq": 6,
    "time": "2026-12-15T17:49:03.530303648Z",
    "kind": "accept",
    "by": "editor",
    "via": "desktop app",
    "checkId": "20261215T174903-8d589d",
    "paths": [
     "a.mov"
    ],
    "upserts": [
     {
      "p": "a.mov",
      "s": 14,
      "m": 1797356943254026800,
      "h": "de2f3fa5f33317aa",
      "a": "xxh64"
     }
    ]
   }
  ]
 },
 "schedule": {
  "folder": {
   "id": "a3f8fffb9ae34c74",
   "name": "f",
   "root": "/footage/Day 1",
   "algorithm": "xxh64",
   "exclude": [
    "*.tmp"
   ],
   "schedule": {
    "every": "week",
    "at": "07:15",
    "weekday": 5
   },
   "source": "disk",
   "createdAt": "2026-12-15T17:49:02.955141529Z",
   "version": 1
  },
  "task": {
   "installed": true,
   "nextRun": "Fri 2026-12-18 07:15:00 UTC",
   "lastResult": "267011",
   "state": "ready"
  }
 },
 "task": {
  "installed": true,
  "nextRun": "Fri 2026-12-18 07:15:00 UTC",
  "lastResult": "267011",
  "state": "ready"
 },
 "exclusions": {
  "id": "a3f8fffb9ae34c74",
  "name": "f",
  "root": "/footage/Day 1",
  "algorithm": "xxh64",
  "exclude": [
   "*.tmp",
   "*.bak"
  ],
  "schedule": {
   "every": "week",
   "at": "07:15",
   "weekday": 5
  },
  "source": "disk",
  "createdAt": "2026-12-15T17:49:02.955141529Z",
  "version": 1
 },
 "defaults": [
  "Thumbs.db",
  "ehthumbs.db",
  "desktop.ini",
  ".DS_Store",
  "._*",
  ".Spotlight-V100",
  ".Trashes",
  ".fseventsd",
  ".TemporaryItems",
  "$RECYCLE.BIN",
  "System Volume Information",
  "ascmhl",
  "*.tallyvane-partial"
 ],
 "mhl": false,
 "notify": false,
 "remove": null,
 "cancel": {
  "id": "3c1ecd3d45d49c49b782d29bf935458a",
  "kind": "check",
  "folderId": "a3f8fffb9ae34c74",
  "state": "completed",
  "progress": {
   "phase": "done",
   "filesDone": 4,
   "filesTotal": 4,
   "bytesDone": 22,
   "bytesTotal": 18,
   "currentFile": "d.mov",
   "bytesPerSecond": 1008.454562177389,
   "remainingNs": -1,
   "elapsedNs": 21815559
  },
  "summary": {
   "id": "20261215T174903-8d589d",
   "folderId": "a3f8fffb9ae34c74",
   "folderName": "f",
   "root": "/footage/Day 1",
   "trigger": "desktop app",
   "startedAt": "2026-12-15T17:49:03.262665304Z",
   "finishedAt": "2026-12-15T17:49:03.281901817Z",
   "verdict": "findings",
   "complete": true,
   "counts": {
    "unchanged": 1,
    "changed": 1,
    "possiblyCorrupted": 0,
    "missing": 1,
    "new": 1,
    "moved": 0,
    "unreadable": 0,
    "onlineOnly": 0,
    "links": 0,
    "excludedFiles": 0,
    "excludedFolders": 0
   },
   "files": 4,
   "bytes": 22,
   "message": "Problems found: 1 missing, 1 changed, 1 new. 1 file unchanged.",
   "findingsFile": "checks/20261215T174903-8d589d.jsonl"
  },
  "createdAt": "2026-12-15T17:49:03.261425655Z",
  "updatedAt": "2026-12-15T17:49:03.284608243Z",
  "completedAt": "2026-12-15T17:49:03.284608243Z",
  "cancelRequested": false
 }
};
