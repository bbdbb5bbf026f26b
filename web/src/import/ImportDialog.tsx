import { FilePlus2, LoaderCircle } from "lucide-react";
import { Button, Dialog, DialogDescription, DialogPanel, DialogTitle, Input } from "../components/ui";
import type { ImportPreview } from "../lib/types";

interface ImportDialogProps {
  open: boolean;
  onClose(): void;
  importPath: string;
  importPreview: ImportPreview | null;
  previewChecking: boolean;
  /** The page's error text: shown in the dialog too where the chosen file was refused. */
  errorMessage: string;
  importRunning: boolean;
  treeName: string;
  onTreeNameChange(name: string): void;
  onChooseFile(): void;
  onImport(path: string, name: string): void;
}

export function ImportDialog(props: ImportDialogProps) {
  const { importPreview: preview } = props;
  const name = props.treeName.trim();
  const canImport = !props.previewChecking && !props.importRunning && preview !== null && name !== "";

  return (
    <Dialog open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <DialogPanel>
        <DialogTitle className="dialog-title">Import a GEDCOM</DialogTitle>
        <DialogDescription className="dialog-description">
          Use a GEDCOM exported from your own tree. We preserve the original file and report details that cannot be imported.
        </DialogDescription>

        <div className="mt-5 flex flex-col gap-3">
          <div>
            <Button variant="outline" disabled={props.previewChecking} onClick={props.onChooseFile}>
              {props.previewChecking ? (
                <>
                  <LoaderCircle className="spin" size={16} aria-hidden="true" />
                  Checking file…
                </>
              ) : (
                <>
                  <FilePlus2 size={16} aria-hidden="true" />
                  {props.importPath ? "Choose another file" : "Choose GEDCOM or ZIP"}
                </>
              )}
            </Button>
          </div>
          {props.importPath && <p className="m-0 break-all text-sm text-muted-foreground">{props.importPath}</p>}
          {props.importPath && !preview && !props.previewChecking && props.errorMessage && (
            <p role="alert" className="m-0 break-words text-sm font-semibold text-destructive">
              {props.errorMessage}
            </p>
          )}
          {preview && (
            <>
              <p className="m-0 flex flex-wrap gap-x-5 gap-y-1 text-sm" data-testid="import-counts">
                <span>
                  <strong>{preview.peopleCount}</strong> people
                </span>
                <span>
                  <strong>{preview.relationshipCount}</strong> links
                </span>
                <span>
                  <strong>{preview.sourceCount}</strong> sources
                </span>
              </p>
              {preview.warnings.length > 0 && (
                <section className="rounded-md border border-border bg-muted/60 px-4 py-3 text-sm" aria-label="Import notes">
                  <h3 className="m-0 mb-1 text-sm font-bold">Import notes</h3>
                  {preview.warnings.map((warning, index) => (
                    <p key={index} className="my-1">
                      {warning}
                    </p>
                  ))}
                </section>
              )}
              <label className="field">
                <span className="field-label">New tree name</span>
                <Input value={props.treeName} onChange={(e) => props.onTreeNameChange(e.target.value)} />
              </label>
            </>
          )}
        </div>

        <div className="dialog-actions">
          <Button variant="outline" onClick={props.onClose}>
            Cancel
          </Button>
          <Button disabled={!canImport} onClick={() => canImport && props.onImport(props.importPath, name)}>
            Import as new tree
          </Button>
        </div>
      </DialogPanel>
    </Dialog>
  );
}
