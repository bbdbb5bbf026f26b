import { useRef } from "react";
import { Button, Dialog, DialogDescription, DialogPanel, DialogTitle, Input } from "../components/ui";
import type { Tree } from "../lib/types";
import type { DialogKey } from "./types";

interface TreeDialogsProps {
  openDialog: DialogKey | null;
  setOpenDialog(dialog: DialogKey | null): void;
  treeNameDraft: string;
  setTreeNameDraft(name: string): void;
  dialogTree: Tree | null;
  dialogTreeName: string;
  dialogTreeSaving: boolean;
  onSubmitCreate(): void;
  onSubmitRename(): void;
  onSubmitDelete(): void;
}

/** The tree-name field, focused when its dialog opens. */
function TreeNameField({
  value,
  onChange,
  placeholder,
  inputRef,
}: {
  value: string;
  onChange(value: string): void;
  placeholder?: string;
  inputRef: React.RefObject<HTMLInputElement | null>;
}) {
  return (
    <label className="field">
      <span className="field-label">Tree name</span>
      <Input ref={inputRef} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

export function TreeDialogs(props: TreeDialogsProps) {
  const createField = useRef<HTMLInputElement>(null);
  const renameField = useRef<HTMLInputElement>(null);
  const close = (open: boolean) => {
    if (!open) props.setOpenDialog(null);
  };
  const focus = (ref: React.RefObject<HTMLInputElement | null>) => (event: Event) => {
    event.preventDefault();
    ref.current?.focus();
  };
  const trimmed = props.treeNameDraft.trim();

  return (
    <>
      <Dialog open={props.openDialog === "create"} onOpenChange={close}>
        <DialogPanel onOpenAutoFocus={focus(createField)}>
          <DialogTitle className="dialog-title">Create a new tree</DialogTitle>
          <DialogDescription className="dialog-description">
            Give your family archive a name. You can change it later.
          </DialogDescription>
          <TreeNameField
            inputRef={createField}
            value={props.treeNameDraft}
            onChange={props.setTreeNameDraft}
            placeholder="The Brannock family"
          />
          <div className="dialog-actions">
            <Button variant="outline" onClick={() => props.setOpenDialog(null)}>
              Cancel
            </Button>
            <Button disabled={trimmed === ""} onClick={props.onSubmitCreate}>
              Create tree
            </Button>
          </div>
        </DialogPanel>
      </Dialog>

      <Dialog open={props.openDialog === "rename"} onOpenChange={close}>
        <DialogPanel onOpenAutoFocus={focus(renameField)}>
          <DialogTitle className="dialog-title">Rename tree</DialogTitle>
          <DialogDescription className="dialog-description">{`Change the name of ${props.dialogTreeName}.`}</DialogDescription>
          <TreeNameField inputRef={renameField} value={props.treeNameDraft} onChange={props.setTreeNameDraft} />
          <div className="dialog-actions">
            <Button variant="outline" onClick={() => props.setOpenDialog(null)}>
              Cancel
            </Button>
            <Button
              disabled={props.dialogTreeSaving || trimmed === "" || trimmed === props.dialogTree?.name}
              onClick={props.onSubmitRename}
            >
              Rename
            </Button>
          </div>
        </DialogPanel>
      </Dialog>

      <Dialog open={props.openDialog === "delete"} onOpenChange={close}>
        <DialogPanel>
          <DialogTitle className="dialog-title">{`Delete ${props.dialogTreeName}?`}</DialogTitle>
          <DialogDescription className="dialog-description">
            This permanently removes this tree and its app-managed media from this computer. Backups you created elsewhere remain
            separate.
          </DialogDescription>
          <div className="dialog-actions">
            <Button variant="outline" onClick={() => props.setOpenDialog(null)}>
              Keep tree
            </Button>
            <Button
              variant="destructive"
              disabled={props.dialogTreeSaving || props.dialogTree === null}
              onClick={props.onSubmitDelete}
            >
              Delete tree
            </Button>
          </div>
        </DialogPanel>
      </Dialog>
    </>
  );
}
